# Shared by the benchmark scripts (sourced, not run by scripts/bench): timing a command and printing a
# figure beside its peer's.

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

line() { # name ours peer-name peer goal
  printf '%-44s %8.3f s   %-34s %8.3f s   ratio %5.2f   (goal %s)\n' "$1" "$2" "$3" "$4" "$(echo "$2 / $4" | bc -l)" "$5"
}
