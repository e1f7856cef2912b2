#!/usr/bin/env bash
# MD5 of 100,000 files of 1-8 KiB on a warm cache: first the jobs a user runs (`cdkorv-cli add --md5`,
# the folder check whose every file has a catalogued twin with an MD5, and `verify` of a volume with
# MD5) beside md5sum over the same files, medians of runs side by side; then md5_files_bench (walks the tree as a scan does,
# reads each file whole and hashes the files in batches through the MD5 lanes) beside md5sum over the
# same files as a user runs it. The same walk hashing file by file with the scalar MD5, and reading
# only, show what the lanes take off and what is left. Each line: our figure, the peer's, ratio.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built benchmarks}"
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
DRIVER=$BENCH_BIN/md5_files_bench
CLI=$BENCH_BIN/cdkorv-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Building the tree (100,000 files of 1-8 KiB) ..."
small=$work/small
make_small_tree "$small" 100000 1000
"$DRIVER" read "$small" >/dev/null
md5sum_cmd=(bash -c 'find "$1" -type f -print0 | xargs -0 md5sum' md5sum_all "$small")

md5sum_all() { "${md5sum_cmd[@]}"; }
add_md5() { rm -rf "$work/db"; "$CLI" --db "$work/db" add "$small" --name small --md5; }
# Every file has a twin of its size with an MD5 on a volume that is not mounted (its folders renamed
# away): each is read once for both sums, and each match verified by its MD5.
"$CLI" --db "$work/twins" add "$small" --name twins --md5 >/dev/null 2>&1
sqlite3 "$work/twins/catalogue.db" "UPDATE Paths SET PathString = '/gone' || PathString"
check_md5() { "$CLI" --db "$work/twins" dupes "$small"; }
"$CLI" --db "$work/volume" add "$small" --name small --md5 >/dev/null 2>&1
verify_md5() { "$CLI" --db "$work/volume" verify small; }
"$CLI" --db "$work/volume" verify small 2>&1 >/dev/null | grep -q ": 100000 unchanged, 0 decayed" ||
  { echo "verify did not find the tree as recorded" >&2; exit 1; }
echo "The jobs, median seconds of 5 runs side by side with md5sum:"
read -r ours peer < <(side_by_side 5 add_md5 md5sum_all)
line "add --md5, 100,000 files" "$ours" "find | xargs -0 md5sum" "$peer" "<= 0.35"
read -r ours peer < <(side_by_side 5 check_md5 md5sum_all)
line "dupes, 100,000 twins with MD5" "$ours" "find | xargs -0 md5sum" "$peer" "<= 0.35"
read -r ours peer < <(side_by_side 5 verify_md5 md5sum_all)
line "verify with MD5, 100,000 files" "$ours" "find | xargs -0 md5sum" "$peer" "<= 0.35"

# Where the time of the add goes, in processor seconds (which a loaded machine does not swamp) beside
# md5sum's: the rows alone (an import of the same volume's CSV writes the same rows, MD5 included,
# through the same writer and reads no file), and the reading alone (the reference walk: list, open,
# read and close every file, nothing else). The writer is one thread: the add cannot take less wall
# time than its rows.
"$CLI" --db "$work/volume" export small "$work/small.csv" >/dev/null 2>&1
import_rows() { rm -rf "$work/rows"; "$CLI" --db "$work/rows" import "$work/small.csv"; }
export -f import_rows add_md5
export CLI work small
echo "processor seconds, best of three:"
peer=$(cpu_seconds "${md5sum_cmd[@]}")
line "add --md5, 100,000 files" "$(cpu_seconds bash -c add_md5)" "find | xargs -0 md5sum" "$peer" "-"
line "the rows alone (import of the same volume)" "$(cpu_seconds bash -c import_rows)" "find | xargs -0 md5sum" "$peer" "-"
line "the reading alone (reference walk)" "$(cpu_seconds "$BENCH_BIN/reference_walk_bench" "$small")" \
  "find | xargs -0 md5sum" "$peer" "-"

# The figures count only if every way gives the digests md5sum gives: compared by the exclusive or
# of all of them, which the driver prints.
combined() { "$DRIVER" "$1" "$small" | sed -E 's/.*combined ([0-9a-f]+).*/\1/'; }
expected=$("${md5sum_cmd[@]}" | python3 -c '
import sys
x = 0
for line in sys.stdin:
    x ^= int(line[:32], 16)
print(f"{x:032x}")')
for mode in lanes scalar; do
  got=$(combined "$mode")
  [ "$got" = "$expected" ] || { echo "md5_files_bench $mode gives other digests than md5sum ($got, not $expected)" >&2; exit 1; }
done
echo "md5_files_bench: $("$DRIVER" lanes "$small")"

# Wall-clock seconds as a user sees them, then processor seconds, which a busy machine does not swamp.
for clock in seconds cpu_seconds; do
  echo "$clock, best of three:"
  lanes=$($clock "$DRIVER" lanes "$small")
  scalar=$($clock "$DRIVER" scalar "$small")
  read=$($clock "$DRIVER" read "$small")
  peer=$($clock "${md5sum_cmd[@]}")
  line "MD5 of 100,000 files, lanes" "$lanes" "find | xargs -0 md5sum" "$peer" "<= 0.35"
  line "MD5 of 100,000 files, one by one (scalar)" "$scalar" "find | xargs -0 md5sum" "$peer" "-"
  line "MD5 of 100,000 files, lanes" "$lanes" "the same walk and reads, no MD5" "$read" "-"
done
