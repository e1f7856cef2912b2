#!/usr/bin/env bash
# The catalogue browser at a million files: listing a 100,000-file folder and sorting it by size in the
# real window (offscreen, painted), beside the sqlite3 shell reading the same rows from the same file;
# and the program's peak memory with that folder listed.
set -euo pipefail
bin=${BENCH_BIN:?BENCH_BIN must name the folder of the built benchmarks}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$bin/browser_gui_bench" build "$dir"
out=$(QT_QPA_PLATFORM=offscreen "$bin/browser_gui_bench" run "$dir")
peer() {
  local db=catalogue.db
  [ "$1" = icons ] && db=thumbnails.db
  sqlite3 "$dir/CD-Korvanite/$db" < "$dir/peer-$1.sql" | awk '/^Run Time:/ { t += $4 } END { printf "%.2f", t * 1000 }'
}
printf '%-52s %10s %12s %8s %10s\n' step "ours ms" "sqlite3 ms" ratio "goal ms"
for step in list sort icons; do
  ours=$(awk -v s=$step '$1 == s { print $2 }' <<< "$out")
  theirs=$(peer $step)
  case $step in
    list) goal=300 label="expand a volume, list 100,000 files by name" ;;
    sort) goal=500 label="sort the 100,000 files by size, painted" ;;
    icons) goal=500 label="large icons, the $(awk '$1 == "icons" { print $3 }' <<< "$out") thumbnails on screen shown" ;;
  esac
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }')
  printf '%-52s %10s %12s %8s %10s\n' "$label" "$ours" "$theirs" "$ratio" "$goal"
done
printf '%-44s %10s MB (goal < 150)\n' "peak memory with the folder listed" "$(awk '$1 == "peak" { print $2 }' <<< "$out")"
