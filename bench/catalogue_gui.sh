#!/usr/bin/env bash
# The search dialog on a million files: first hits painted and whole search, the wildcard scan
# beside `cdkorv-cli search` of the same mask; export, import and delete through their commands
# beside the core calls; and the longest GUI-thread gap of each.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$BENCH_BIN/catalogue_bench" build "$dir"
QT_QPA_PLATFORM=offscreen "$BENCH_BIN/search_gui_bench" "$dir" "$BENCH_BIN/cdkorv-cli"
QT_QPA_PLATFORM=offscreen "$BENCH_BIN/catalogue_gui_bench" "$dir"
