#!/usr/bin/env bash
# The catalogue at a million files: each operation of the program beside the sqlite3 shell running the
# plain SQL that does the same work on the same database file. The searches are repeated and timed
# by the shell's own timer (.timer on); the other operations by the clock around the whole shell run,
# so that its CSV reading (.import) counts as the program's does.
set -euo pipefail
bin=${BENCH_BIN:?BENCH_BIN must name the folder of the built benchmarks}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$bin/catalogue_bench" build "$dir"
printf '%-10s %10s %12s %8s %10s %10s\n' operation "ours ms" "sqlite3 ms" ratio "goal ms" results
for op in crc32 md5 prefix wildcard export import delete; do
  IFS=$'\t' read -r name ours results goal sql < <("$bin/catalogue_bench" run "$dir" "$op")
  case $op in
    crc32 | md5 | prefix)
      runs=$(grep -c '^SELECT' "$sql")
      peer=$(sqlite3 "$dir/catalogue.db" < "$sql" | awk -v runs="$runs" '/^Run Time:/ { t += $4 } END { printf "%.2f", t * 1000 / runs }')
      ;;
    *)
      start=$(date +%s%N)
      sqlite3 "$dir/catalogue.db" < "$sql" > /dev/null
      peer=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')
      ;;
  esac
  ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf '%-10s %10s %12s %8s %10s %10s\n' "$name" "$ours" "$peer" "$ratio" "$goal" "$results"
done
