#!/usr/bin/env bash
# Thumbnails while adding: `cdkorv-cli add --thumbnails` of a folder of camera photos beside the same add
# without thumbnails (the peer), both with MD5 on a warm cache, each run into a fresh catalogue, the two
# taking turns (the median of each is printed: on a loaded machine both meet about the same load); then
# the size of thumbnails.db per thousand pictures. The photos are the baseline and progressive JPEGs of
# 1.3 to 5 megapixels that mate-backgrounds ships, each copied under a few names (the walk reads every
# copy again).
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
CLI=$BENCH_BIN/cdkorv-cli
mate=/usr/share/backgrounds/mate
copies=${THUMBNAIL_COPIES:-20}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

photos=("$mate"/nature/*.jpg)
[ -f "${photos[0]}" ] || { echo "missing $mate/nature: install mate-backgrounds" >&2; exit 1; }
mkdir -p "$work/photos"
for i in $(seq 1 "$copies"); do
  mkdir -p "$work/photos/day$i"
  for photo in "${photos[@]}"; do cp "$photo" "$work/photos/day$i/"; done
done
count=$(find "$work/photos" -type f | wc -l)
bytes=$(du -sb "$work/photos" | cut -f1)
cat "$work/photos"/*/* > /dev/null
echo "$count photos, $((bytes / 1024 / 1024)) MiB"

add() { rm -rf "$work/db"; "$CLI" --db "$work/db" add "$work/photos" --name photos --md5 "$1"; }
with_thumbnails() { add --thumbnails; }
without_thumbnails() { add --no-thumbnails; }
read -r with without < <(side_by_side "${THUMBNAIL_RUNS:-7}" with_thumbnails without_thumbnails)
line "add $count photos with thumbnails" "$with" "the same add without" "$without" "<= 1.5"

add --thumbnails > /dev/null 2>&1
size=$(stat -c %s "$work/db/thumbnails.db")
printf 'thumbnails.db: %d bytes for %d pictures, %.1f MB per thousand pictures\n' \
  "$size" "$count" "$(echo "$size * 1000 / $count / 1000000" | bc -l)"
