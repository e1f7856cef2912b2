#!/usr/bin/env bash
# CRC32 and MD5 speed: makes a 1 GiB file of random bytes in a temporary folder, brings it into the
# page cache and hands it to checksum_bench, which times our functions, the peers and
# `cat FILE > /dev/null` on it in shuffled turns and prints each figure beside its peer's with the
# ratio. The file is removed afterwards.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built benchmarks}"

size=$((1024 * 1024 * 1024))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/data.bin
# Written in large blocks, as a copied or downloaded file would be: the page cache then holds it in
# large folios, which it reads back much faster than the small ones that many small writes leave.
dd if=/dev/urandom of="$file" bs=4M count=$((size / (4 * 1024 * 1024))) iflag=fullblock status=none
sync "$file" # written back now rather than during the runs
cat "$file" >/dev/null

CDK_BENCH_FILE=$file "$BENCH_BIN/checksum_bench"
