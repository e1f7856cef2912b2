#!/usr/bin/env bash
# The add through the desktop program's dialogs beside `cdkorv-cli add`, and how long the GUI
# thread was kept from its timers meanwhile.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
QT_QPA_PLATFORM=offscreen "$BENCH_BIN/add_volume_gui_bench" "$BENCH_BIN/cdkorv-cli"
