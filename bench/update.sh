#!/usr/bin/env bash
# An update of a volume beside its add, on a tree of 100,000 files: nothing changed, and 1% changed.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BENCH_BIN/update_bench" "$work"
