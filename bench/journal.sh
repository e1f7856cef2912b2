#!/usr/bin/env bash
# The journal's cost: a trash of 10,000 files on record in the catalogue beside the same trash without it.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BENCH_BIN/journal_bench" "$work"
