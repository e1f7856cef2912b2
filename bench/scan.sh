#!/usr/bin/env bash
# Scan speed and memory: `cdkorv-cli add` and `dupes` beside the reference walk (walk, open, read,
# nothing else), rhash and md5sum on the same warm trees. Each line: our figure, the peer's, ratio.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
CLI=$BENCH_BIN/cdkorv-cli
WALK=$BENCH_BIN/reference_walk_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

echo "Building the trees (100,000 small files; 20 files of 50 MiB) ..."
small=$work/small
make_small_tree "$small" 100000 1000
big=$work/big
mkdir -p "$big"
for i in $(seq 1 20); do head -c $((50 * 1024 * 1024)) /dev/urandom >"$big/file$i.bin"; done
cat "$big"/* >/dev/null
"$WALK" "$small" >/dev/null

# add of 100,000 small files, CRC32 only; each run into a fresh catalogue.
add_small() { rm -rf "$work/db"; "$CLI" --db "$work/db" add "$small" --name small --crc-only; }
ours=$(seconds add_small)
walk=$(seconds "$WALK" "$small")
line "add 100,000 files, CRC32" "$ours" "reference walk" "$walk" "<= 1.5"
# Both cores read: the rows, the listing and the reading run beside one another. Medians of five
# runs side by side, since a loaded machine swamps a best of three.
rhash_small() { rhash -r --crc32 --simple "$small"; }
read -r ours rh < <(side_by_side 5 add_small rhash_small)
line "add 100,000 files, CRC32 (median)" "$ours" "rhash -r --crc32 --simple" "$rh" "<= 0.6"

add_big() { rm -rf "$work/db"; "$CLI" --db "$work/db" add "$big" --name big --md5; }
md5sum_big() { find "$big" -type f -exec md5sum {} +; }
# Two files are read and hashed at once.
read -r ours md5 < <(side_by_side 5 add_big md5sum_big)
line "add 20 x 50 MiB, with MD5 (median)" "$ours" "find -exec md5sum {} +" "$md5" "<= 0.6"
ours=$(seconds add_big)
md5=$(seconds md5sum_big)
rh=$(seconds rhash -r --crc32 --md5 "$big")
line "add 20 x 50 MiB, with MD5" "$ours" "rhash -r --crc32 --md5" "$rh" "<= 0.8"

# dupes of the same 20 files, each with a catalogued twin that has an MD5 and whose volume is not
# mounted (its folders are renamed away): the MD5 that verifies each match must come from the
# one read that also gives the CRC32.
md5_db=$work/md5db
"$CLI" --db "$md5_db" add "$big" --name big --md5 >/dev/null 2>&1
sqlite3 "$md5_db/catalogue.db" "UPDATE Paths SET PathString = '/gone' || PathString"
dupes_md5() { "$CLI" --db "$md5_db" dupes "$big"; }
verified=$(dupes_md5 2>/dev/null | grep -c $'\tmd5$' || true)
[ "$verified" = 20 ] || echo "warning: $verified of 20 files matched by MD5"
ours=$(seconds dupes_md5)
line "dupes 20 x 50 MiB, twins with MD5" "$ours" "find -exec md5sum {} +" "$md5" "<= 1.1"

# dupes of the 100,000-file folder against a 1,000,000-file catalogue. The catalogue's rows are
# made directly; their sizes lie above every local size, apart from the twins below.
echo "Building a catalogue of 1,000,000 files ..."
cat_db=$work/bigdb
# Only adding makes a catalogue: an empty volume added and deleted again leaves its tables.
mkdir -p "$work/empty"
"$CLI" --db "$cat_db" add "$work/empty" --name empty >/dev/null 2>&1
"$CLI" --db "$cat_db" delete-volume empty --yes >/dev/null 2>&1
# About 1,000 local files (1%) have a size that some catalogued file has: all the local files of
# the first few sizes, each given a catalogued twin (same size and CRC32).
python3 - "$small" >"$work/twins.csv" <<'PY'
import collections, os, sys, zlib
by_size = collections.defaultdict(list)
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        by_size[os.path.getsize(path)].append(path)
count = 0
for size in sorted(by_size):
    if count >= 1000: break
    for path in by_size[size]:
        crc = zlib.crc32(open(path, "rb").read())
        print(f"twin{count},{size},{crc - (1 << 32) if crc >= 1 << 31 else crc}")
        count += 1
PY
sqlite3 -bail "$cat_db/catalogue.db" >/dev/null <<SQL
PRAGMA journal_mode = WAL;
PRAGMA cache_size = -1000000;
BEGIN;
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, 'big', 1000000);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) SELECT i, '/big/folder' || i, 1, 1000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 999000)
INSERT INTO ImageCo (Name, Path, FileSize, CRC32) SELECT 'file' || i || '.dat', 1 + i % 1000, 100000 + (abs(random()) % 10000000), random() % 2147483647 FROM n;
CREATE TEMP TABLE twins (Name TEXT, FileSize INTEGER, CRC32 INTEGER);
.mode csv
.import $work/twins.csv twins
INSERT INTO ImageCo (Name, Path, FileSize, CRC32) SELECT Name, 1, FileSize, CRC32 FROM twins;
COMMIT;
SQL
dupes() { "$CLI" --db "$cat_db" dupes "$small"; }
ours=$(seconds dupes)
rh=$(seconds rhash -r --crc32 --simple "$small")
line "dupes 100,000 files vs 1,000,000" "$ours" "rhash -r --crc32 --simple" "$rh" "<= 0.25"

# The duplicate query alone, after a check of the whole folder (snapshot and verification).
read -r query rows snap < <("$BENCH_BIN/duplicate_query_bench" "$cat_db" "$small")
printf '%-44s %8.3f s   (%s rows, after a check of %s s; goal under 1 s)\n' "duplicate query alone" "$query" "$rows" "$snap"

echo "Peak memory (KiB) against the number of files:"
make_small_tree "$work/tenth" 10000 100
for tree in tenth small; do
  rm -rf "$work/db"
  printf '  add   %-6s %8s KiB\n' "$tree" "$(peak_kb "$CLI" --db "$work/db" add "$work/$tree" --name "$tree" --crc-only)"
  printf '  dupes %-6s %8s KiB\n' "$tree" "$(peak_kb "$CLI" --db "$cat_db" dupes "$work/$tree")"
done
