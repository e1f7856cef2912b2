#!/usr/bin/env bash
# The catalogue at scale: whole cdkorv-cli commands on a realistic catalogue of N files (CDK_BENCH_FILES:
# 1,000,000 by default, or 10,000,000), each beside the same command on the catalogue of 100,000 files
# (or an empty one), or beside the sqlite3 shell doing the same work on the same file. One table: a line
# per figure with ours, the figure it is held against, their ratio, the goal and whether it is met.
#
# The catalogues (made by scale_bench build from this machine's own file names and sizes), the local
# trees and the CSV file are made once and kept in build-bench/scale/; a stamp names the generator and
# the catalogue layout, so a catalogue of another layout is made again. Commands that change a
# catalogue work on a copy of it. On this machine (2 cores shared with other work) the first run at
# 1,000,000 files makes its inputs in under a minute and then measures for about 2 minutes; at
# 10,000,000 files the catalogue (1.4 GB) takes about 2 minutes to build and the run about 5 more. A run
# that lasts over CDK_BENCH_TIMEOUT seconds (120) is stopped and shows as "over 120 s".
#
# Times are the best of three runs on a warm cache, or of CDK_BENCH_RUNS runs on a busy machine (a run
# of over 20 s is not repeated; the start of the tool, a few milliseconds, is the best of 20). Peak
# memory and bytes written are what /usr/bin/time -f "%M %O" prints, taken by scale_bench measure,
# which also times to the microsecond and stops a run at the time limit.
set -euo pipefail
bin=${BENCH_BIN:?BENCH_BIN must name the folder of the built benchmarks}
cli=$bin/cdkorv-cli
scale=$bin/scale_bench
files=${CDK_BENCH_FILES:-1000000}
limit=${CDK_BENCH_TIMEOUT:-120}
keep=$(dirname "$bin")/scale
mkdir -p "$keep"
# Beside the kept catalogues, so that their copies stay on one file system.
work=$(mktemp -d "$keep/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A kept tree, made once. The catalogues hold twins of the twins folder, so they go when it is made anew.
keep_tree() { # name files folders seed
  [ -d "$keep/$1" ] && return
  [ "$1" = twins ] && rm -rf "$keep"/[0-9]* "$keep/volume.csv"
  rm -rf "$keep/$1.new"
  "$scale" tree "$keep/$1.new" "$2" "$3" "$4" 2>/dev/null
  mv "$keep/$1.new" "$keep/$1"
}
keep_tree twins 22000 1000 1
keep_tree add 100000 1000 2

small=$keep/100000
million=$keep/1000000
big=$keep/$files
# The catalogue's size with its write-ahead log.
db_bytes() { find "$1" -maxdepth 1 \( -name catalogue.db -o -name catalogue.db-wal \) -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
for n in $(printf '%s\n' 100000 1000000 "$files" | sort -nu); do
  echo "catalogue of $n files: $("$scale" build "$keep/$n" "$n" "$keep/twins" 2>/dev/null | tr -d '\n'), $(db_bytes "$keep/$n") bytes"
done
# A volume of 100,000 files as the program exports it: the small catalogue's only volume.
csv=$keep/volume.csv
if [ ! "$csv" -nt "$small/stamp" ]; then
  rm -f "$csv"
  "$cli" --db "$small" export 1 "$csv" >/dev/null 2>&1
fi

fresh_empty() { rm -rf "$work/db" && mkdir "$work/db"; }
# A copy whose pages are on disk already, so that the command's own writes are all counted.
copy_of() {
  fresh_empty
  cp --reflink=auto "$1/catalogue.db" "$work/db/"
  sync "$work/db/catalogue.db"
}
# A copy that holds the CSV file's volume too, for deleting it again.
copy_and_import() {
  copy_of "$1"
  "$cli" --db "$work/db" import "$csv" >/dev/null 2>&1
}
# The number the next volume of a copy of the catalogue gets: the one its import makes.
next_volume() { echo $(($(sqlite3 "$1/catalogue.db" "SELECT max(rowid) FROM Media") + 1)); }

# Runs a command (output to /dev/null, errors to $work/err) up to $runs times (CDK_BENCH_RUNS, or
# three, unless set for the call), each after `prepare` (a command line). Sets took (best seconds, or
# $stopped for a run that was stopped), peak (largest KiB) and wrote (bytes the last run wrote to disk).
stopped="over $limit s"
measure() {
  local prepare=$1 t p w status
  shift
  took="" peak=0 wrote=0
  for _ in $(seq "${runs:-${CDK_BENCH_RUNS:-3}}"); do
    $prepare
    read -r t p w status < <("$scale" measure "$limit" /dev/null "$work/err" "$@")
    [ "$p" -gt "$peak" ] && peak=$p
    wrote=$w
    if [ "$status" = timeout ]; then
      took=$stopped
      return
    fi
    if [ "$status" != 0 ]; then
      echo "failed with status $status: $*" >&2
      cat "$work/err" >&2
      exit 1
    fi
    if [ -z "$took" ] || awk -v a="$t" -v b="$took" 'BEGIN { exit !(a < b) }'; then took=$t; fi
    if awk -v a="$t" 'BEGIN { exit !(a > 20) }'; then break; fi
  done
}
# Hits the last search reported ("N files found:").
hits() { awk '/files found:/ { print $1 }' "$work/err"; }
in_ms() { awk -v s="$1" 'BEGIN { if (s ~ /^[0-9.]+$/) printf "%.2f", s * 1000; else print s }'; }

# One line of the table: figure, ours, the figure held against, unit, goal, and the goal as an awk
# condition on ours, peer and ratio. A figure that ran over the time limit misses its goal.
row() {
  awk -v figure="$1" -v ours="$2" -v peer="$3" -v unit="$4" -v goal="$5" -v test="$6" '
    function show(v) { return v ~ /^[0-9.]+$/ ? sprintf("%.3f %s", v, unit) : v }
    BEGIN {
      known = ours ~ /^[0-9.]+$/
      ratio = known && peer ~ /^[0-9.]+$/ && peer > 0 ? ours / peer : ""
      if (!known) met = "missed"
      else if (ratio == "" && test ~ /ratio/) met = "-"
      else met = ('"$6"') ? "met" : "missed"
      printf "%-52s %14s %14s %7s   %-16s %s\n", figure, show(ours), show(peer), ratio == "" ? "-" : sprintf("%.2f", ratio), goal, met
    }'
}
mb() { awk -v b="$1" 'BEGIN { if (b ~ /^[0-9]+$/) printf "%.1f", b / 1e6; else print b }'; }
peaks=() # figure, ours KiB, against KiB, what it is held against

echo
printf '%-52s %14s %14s %7s   %-16s %s\n' "figure (N = $files files)" ours against ratio goal ""

# add of 100,000 small files into an empty catalogue and into the large one.
tree=$keep/add
measure fresh_empty "$cli" --db "$work/db" add "$tree" --name added --crc-only
empty_took=$took empty_peak=$peak
measure "copy_of $big" "$cli" --db "$work/db" add "$tree" --name added --crc-only
growth=$(($(db_bytes "$work/db") - $(db_bytes "$big")))
row "add 100,000 files: N vs empty catalogue" "$took" "$empty_took" s "<= 1.3x" 'ratio <= 1.3'
# A stopped run wrote only part of what it would have.
[ "$took" != "$stopped" ] || wrote=stopped
row "add: bytes written vs catalogue growth" "$(mb "$wrote")" "$(mb "$growth")" MB "<= 4x" 'ratio <= 4'
peaks+=("add" "$peak" "$empty_peak" "empty")

# import of the 100,000-line CSV file, then delete-volume of the volume it made.
measure "copy_of $small" "$cli" --db "$work/db" import "$csv"
small_import=$took small_import_peak=$peak
measure "copy_of $big" "$cli" --db "$work/db" import "$csv"
row "import 100,000 lines: N vs 100,000" "$took" "$small_import" s "< 2 s, <= 1.3x" 'ours < 2 && ratio <= 1.3'
peaks+=("import" "$peak" "$small_import_peak" "100,000")
measure "copy_and_import $small" "$cli" --db "$work/db" delete-volume "$(next_volume "$small")" --yes
small_delete=$took small_delete_peak=$peak
measure "copy_and_import $big" "$cli" --db "$work/db" delete-volume "$(next_volume "$big")" --yes
row "delete-volume 100,000 files: N vs 100,000" "$took" "$small_delete" s "< 2 s, <= 1.3x" 'ours < 2 && ratio <= 1.3'
peaks+=("delete-volume" "$peak" "$small_delete_peak" "100,000")

# The tool's start, beside the sqlite3 shell's.
starts=20
runs=$starts measure true "$cli" --version
ours=$(in_ms "$took")
runs=$starts measure true sqlite3 --version
row "start: cdkorv-cli --version vs sqlite3 --version" "$ours" "$(in_ms "$took")" ms "<= 1.5x" 'ratio <= 1.5'

# Wildcard scans of every name on 1,000,000 files and on N, with the sqlite3 shell as its users run it
# (its own page cache and the rest of its defaults) printing the same columns of the same rows.
peer_query() { # condition
  echo "SELECT i.Name, p.PathString, i.FileSize, m.MediaName FROM ImageCo i LEFT JOIN Paths p ON p.rowid = i.Path" \
    "LEFT JOIN Media m ON m.rowid = p.Media$1"
}
peer=(sqlite3 -batch -list -separator $'\t')
wildcard() { # catalogue, mask, the same as a LIKE pattern
  local expected ours ours_peak found n
  n=$(basename "$1")
  expected=$(sqlite3 "$1/catalogue.db" "SELECT count(*) FROM ImageCo WHERE Name LIKE '$3'")
  measure true "$cli" --db "$1" search "$2"
  ours=$took ours_peak=$peak found=$(hits)
  measure true "${peer[@]}" "$1/catalogue.db" "$(peer_query " WHERE i.Name LIKE '$3'")"
  row "search '$2' on $n (hits: $expected): vs sqlite3" "$ours" "$took" s "<= 1.2x" 'ratio <= 1.2'
  peaks+=("search '$2' on $n" "$ours_peak" "$peak" "sqlite3")
  [ "$ours" = "$stopped" ] || [ "$found" = "$expected" ] || echo "warning: search '$2' found $found files, sqlite3 $expected"
}
scanned=$(printf '%s\n' "$million" "$big" | uniq)
for catalogue in $scanned; do
  wildcard "$catalogue" '*.zzzq' '%.zzzq'
  wildcard "$catalogue" '*.so*' '%.so%'
done

# Searches through the indexes, and the volume list: on N files, and on 100,000 for comparison.
middle_row() { echo $(($(sqlite3 "$1/catalogue.db" "SELECT max(rowid) FROM ImageCo") / 2)); }
crc_of() { sqlite3 "$1/catalogue.db" "SELECT printf('%08X', CRC32 & 4294967295) FROM ImageCo WHERE rowid = $(middle_row "$1")"; }
# MD51 to MD54 hold the digest's bytes as little-endian integers: printed first byte first.
md5_of() {
  local hex='printf('\''%02X%02X%02X%02X'\'', Q & 255, Q >> 8 & 255, Q >> 16 & 255, Q >> 24 & 255)'
  sqlite3 "$1/catalogue.db" "SELECT ${hex//Q/MD51} || ${hex//Q/MD52} || ${hex//Q/MD53} || ${hex//Q/MD54}
    FROM ImageCo WHERE MD51 != 0 ORDER BY rowid DESC LIMIT 1"
}
# A long name from the middle of the catalogue: one that few files begin with.
name_of() {
  local m
  m=$(middle_row "$1")
  sqlite3 "$1/catalogue.db" "SELECT Name FROM ImageCo WHERE rowid BETWEEN $m AND $m + 500
    AND Name NOT GLOB '*[*?]*' AND Name NOT LIKE '-%' AND length(Name) NOT IN (8, 32) ORDER BY length(Name) DESC LIMIT 1"
}
keyed() { # figure, command, its argument on the N-file catalogue and on the small one (none if empty)
  local figure=$1 command=$2 ours ours_peak found
  measure true "$cli" --db "$big" "$command" ${3:+"$3"}
  ours=$(in_ms "$took") ours_peak=$peak found=$(hits)
  measure true "$cli" --db "$small" "$command" ${4:+"$4"}
  row "$figure${found:+ (hits: $found)}: N vs 100,000" "$ours" "$(in_ms "$took")" ms "< 20 ms" 'ours < 20'
  peaks+=("$figure" "$ours_peak" "$peak" "100,000")
}
keyed "search CRC32" search "$(crc_of "$big")" "$(crc_of "$small")"
keyed "search MD5" search "$(md5_of "$big")" "$(md5_of "$small")"
keyed "search name beginning" search "$(name_of "$big")" "$(name_of "$small")"

# The same keyed searches beside the sqlite3 shell running the tool's query: one look into each
# segment of the index (Num >> 18), printing the same columns of the same rows.
signed32() { local v=$((16#$1)); echo $((v >= 2 ** 31 ? v - 2 ** 32 : v)); }
# The stored quarter $2 (0-3) of the MD5 digest $1: its four bytes as a little-endian integer.
md5_quarter() { local h=${1:$(($2 * 8)):8}; signed32 "${h:6:2}${h:4:2}${h:2:2}${h:0:2}"; }
segments=$(sqlite3 "$big/catalogue.db" "SELECT max(Num) >> 18 FROM ImageCo")
in_segments=" WHERE (i.Num >> 18) IN ($(seq -s, 0 "$segments"))"
keyed_peer() { # figure, the tool's search text, the condition after the segment's
  local ours ours_peak found expected query
  query=$(peer_query "$in_segments$3")
  measure true "$cli" --db "$big" search "$2"
  ours=$(in_ms "$took") ours_peak=$peak found=$(hits)
  measure true "${peer[@]}" "$big/catalogue.db" "$query"
  row "$1: N vs sqlite3" "$ours" "$(in_ms "$took")" ms "<= 25 ms" 'ours <= 25'
  peaks+=("$1 vs sqlite3" "$ours_peak" "$peak" "sqlite3")
  expected=$("${peer[@]}" "$big/catalogue.db" "$query" | wc -l)
  [ "$found" = "$expected" ] || echo "warning: $1 found $found files, sqlite3 $expected"
}
crc=$(crc_of "$big")
keyed_peer "search CRC32" "$crc" " AND i.Unread = 0 AND i.CRC32 = $(signed32 "$crc")"
md5=$(md5_of "$big")
keyed_peer "search MD5" "$md5" " AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0) AND MD51 = $(md5_quarter "$md5" 0)
  AND MD52 = $(md5_quarter "$md5" 1) AND MD53 = $(md5_quarter "$md5" 2) AND MD54 = $(md5_quarter "$md5" 3)"
name=$(name_of "$big")
quoted="'${name//\'/\'\'}'"
keyed_peer "search name beginning" "$name" " AND i.Name >= $quoted COLLATE NOCASE AND i.Name < $quoted || x'ff' COLLATE NOCASE"
keyed "volumes" volumes "" ""
# The whole catalogue's totals add up what each volume keeps: what the number of volumes costs.
measure true "$cli" --db "$big" info
ours=$(in_ms "$took") ours_peak=$peak
measure true "$cli" --db "$small" info
row "info: N vs 100,000" "$ours" "$(in_ms "$took")" ms "<= 30 ms" 'ours <= 30'
peaks+=("info" "$ours_peak" "$peak" "100,000")

# dupes of the 22,000-file folder, read-only: most of its files have catalogued twins.
measure true "$cli" --db "$small" dupes "$keep/twins"
small_dupes=$took small_dupes_peak=$peak
measure true "$cli" --db "$big" dupes "$keep/twins"
found=$(awk '/were found/ { print $5 }' "$work/err")
row "dupes 22,000 files (twins: ${found:-0}): N vs 100,000" "$took" "$small_dupes" s "<= 1.3x" 'ratio <= 1.3'
# The segments' filters keep the look-ups from visiting every segment's pages: the memory stays that of
# the small catalogue.
row "dupes peak memory: N vs 100,000" "$(mb $((peak * 1024)))" "$(mb $((small_dupes_peak * 1024)))" MB "<= 40 MB" 'ours <= 40'
peaks+=("dupes" "$peak" "$small_dupes_peak" "100,000")
# missing of the same folder on the same catalogue: the same check, the other list.
big_dupes=$took
measure true "$cli" --db "$big" missing "$keep/twins"
row "missing 22,000 files vs dupes of them, on N" "$took" "$big_dupes" s "<= 1.1x" 'ratio <= 1.1'
peaks+=("missing" "$peak" "$small_dupes_peak" "dupes on 100,000")

per_million() { awk -v b="$(db_bytes "$1")" -v n="$2" 'BEGIN { printf "%.1f", b / 1e6 / (n / 1e6) }'; }
row "catalogue size per million files: N vs 100,000" "$(per_million "$big" "$files")" "$(per_million "$small" 100000)" MB "<= 150 MB" 'ours <= 150'

# Every file as a result line through a pipe, against sqlite3 printing the same rows.
to_pipe=(sh -c '"$@" | cat > /dev/null' sh)
for catalogue in $scanned; do
  measure true "${to_pipe[@]}" "$cli" --db "$catalogue" search '*'
  ours=$took ours_peak=$peak
  measure true "${to_pipe[@]}" "${peer[@]}" "$catalogue/catalogue.db" "$(peer_query "")"
  row "search '*' on $(basename "$catalogue") files, to a pipe" "$ours" "$took" s "<= 1.2x" 'ratio <= 1.2'
  peaks+=("search '*' on $(basename "$catalogue")" "$ours_peak" "$peak" "sqlite3")
done

# The copy reports on 1,000,000 files, from the catalogue alone, beside the sqlite3 shell with its
# defaults working out the same rows. The peer's query reads each file's volume once, keeps each
# content's volumes once (so the thousands of empty files cost no more than one), and finds copies
# through the automatic index SQLite builds on them.
copies_sql='WITH f AS MATERIALIZED (SELECT i.Num, i.Name, i.FileSize AS Size, i.CRC32 AS Crc, p.Media,
    p.PathString, i.Unread, i.MD51 AS A, i.MD52 AS B, i.MD53 AS C, i.MD54 AS D,
    (i.MD51 | i.MD52 | i.MD53 | i.MD54) <> 0 AS HasMd5 FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path),
  d AS MATERIALIZED (SELECT DISTINCT Size, Crc, HasMd5, A, B, C, D, Media FROM f WHERE Unread = 0)'
copy_of_f='d.Size = f.Size AND d.Crc = f.Crc AND d.Media <> f.Media AND f.Unread = 0
    AND (NOT d.HasMd5 OR NOT f.HasMd5 OR (d.A = f.A AND d.B = f.B AND d.C = f.C AND d.D = f.D))'
single_sql="$copies_sql SELECT f.Size, m.MediaName, f.PathString || '/' || f.Name FROM f JOIN Media m ON m.MediaNum = f.Media
  WHERE NOT EXISTS (SELECT 1 FROM d WHERE $copy_of_f) ORDER BY f.Size DESC, f.Media, f.Num"
contained_sql="$copies_sql, held AS (SELECT DISTINCT f.Media AS Volume, d.Media AS Holder FROM f JOIN d ON $copy_of_f),
  lonely AS (SELECT DISTINCT f.Media FROM f WHERE NOT EXISTS (SELECT 1 FROM d WHERE $copy_of_f))
  SELECT m.MediaNum, m.MediaName, group_concat(held.Holder) FROM Media m JOIN held ON held.Volume = m.MediaNum
  WHERE m.MediaNum NOT IN lonely GROUP BY m.MediaNum"
sqlite_shell=(sqlite3 -batch -list -separator $'\t')
for report in single-copy contained; do
  measure true "$cli" --db "$million" report "$report"
  ours=$took ours_peak=$peak
  [ "$report" = single-copy ] && sql=$single_sql || sql=$contained_sql
  measure true "${sqlite_shell[@]}" "$million/catalogue.db" "$sql"
  row "report $report on 1,000,000 files vs sqlite3" "$ours" "$took" s "<= 2 s" 'ours <= 2'
  peaks+=("report $report" "$ours_peak" "$peak" "sqlite3")
  ours_rows=$("$cli" --db "$million" report "$report" 2>/dev/null | wc -l)
  peer_rows=$("${sqlite_shell[@]}" "$million/catalogue.db" "$sql" | wc -l)
  [ "$ours_rows" = "$peer_rows" ] || echo "warning: report $report gave $ours_rows rows, sqlite3 $peer_rows"
done

for ((i = 0; i < ${#peaks[@]}; i += 4)); do
  row "peak memory: ${peaks[i]} (vs ${peaks[i + 3]})" "$(mb $((peaks[i + 1] * 1024)))" "$(mb $((peaks[i + 2] * 1024)))" MB "< 100 MB" 'ours < 100'
done
