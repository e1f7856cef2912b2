# Shared by the benchmark scripts (sourced, not run: scripts/bench runs bench/*.sh only).

# Seconds taken by a command, best of three runs on a warm cache.
seconds() {
  local best=""
  for _ in 1 2 3; do
    local start end took
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
  done
  echo "$best"
}

# Runs two commands (shell functions too) one after the other, `runs` times, warm, and prints the
# median seconds of each: on a loaded machine both then meet about the same load.
side_by_side() { # runs ours peer
  local runs=$1 ours=$2 peer=$3 a b i
  a=() b=()
  for ((i = 0; i < runs; i++)); do
    for which in ours peer; do
      local start end
      start=$(date +%s.%N)
      if [ "$which" = ours ]; then "$ours" >/dev/null 2>&1; else "$peer" >/dev/null 2>&1; fi
      end=$(date +%s.%N)
      if [ "$which" = ours ]; then a+=("$(echo "$end - $start" | bc -l)"); else b+=("$(echo "$end - $start" | bc -l)"); fi
    done
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
  echo "$(median "${a[@]}") $(median "${b[@]}")"
}

line() { # name ours peer-name peer goal
  printf '%-44s %8.3f s   %-34s %8.3f s   ratio %5.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$(echo "$2 / $4" | bc -l)" "$5"
}

# A tree of `files` files of 1-8 KiB spread over `folders` folders.
make_small_tree() {
  local root=$1 files=$2 folders=$3
  python3 - "$root" "$files" "$folders" <<'PY'
import os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
for f in range(folders):
    os.makedirs(f"{root}/d{f // 100}/f{f}", exist_ok=True)
for i in range(files):
    f = i % folders
    with open(f"{root}/d{f // 100}/f{f}/file{i}.dat", "wb") as out:
        out.write(random.randbytes(random.randint(1024, 8192)))
PY
}

# Processor seconds (user and system, the command's children included) of a program (not a shell
# function), best of three
# runs on a warm cache. On a quiet machine a command that runs on one core takes as long; on a busy
# one this leaves out the time the processor gave to other work, which would swamp the figure.
cpu_seconds() {
  local best="" usage
  usage=$(mktemp)
  for _ in 1 2 3; do
    local took
    if ! /usr/bin/time -o "$usage" -f '%U %S' "$@" >/dev/null 2>&1; then
      echo "failed: $*" >&2
      rm -f "$usage"
      return 1
    fi
    took=$(awk '{print $1 + $2}' "$usage")
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
  done
  rm -f "$usage"
  echo "$best"
}
