#!/usr/bin/env bash
# Start-up of the real desktop program on the offscreen platform: from the process start until the main
# window has painted its tree, on a catalogue of 1,000,000 files in 1,000 volumes beside the same program on
# an empty catalogue (the peer); and a second start handing a folder to a running first one and ending,
# with a first instance on each catalogue. Each figure is the median of several runs, in milliseconds.
set -euo pipefail
bin=${BENCH_BIN:?BENCH_BIN must name the folder of the built benchmarks}
runs=7
dir=$(mktemp -d)
trap 'kill "${first:-}" 2>/dev/null || true; rm -rf "$dir"' EXIT

"$bin/catalogue_bench" build "$dir/big" > /dev/null
mkdir -p "$dir/empty" "$dir/folder"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Points the program's settings at the catalogue folder $1.
use_catalogue() {
  export HOME="$dir/home-$(basename "$1")" XDG_CONFIG_HOME="$dir/home-$(basename "$1")/.config"
  mkdir -p "$XDG_CONFIG_HOME"
  printf '[Database]\nPath=%s\n' "$1" > "$XDG_CONFIG_HOME/cdkorv.INI"
}

# Prints the median of the wall times of running "$@" $runs times, in ms.
median_ms() {
  for _ in $(seq "$runs"); do
    local start=$(date +%s%N)
    "$@" > /dev/null 2>&1
    echo $((($(date +%s%N) - start) / 1000))
  done | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

painted() { CDKORV_END_WHEN_PAINTED=1 "$bin/cdkorv"; }

# Times second starts handing over a folder while a first instance runs on the catalogue $1.
hand_over_ms() {
  use_catalogue "$1"
  "$bin/cdkorv" > /dev/null 2>&1 &
  first=$!
  local socket="$XDG_RUNTIME_DIR/PREVINST:cdkorv-$(id -u)"
  for _ in $(seq 300); do [ -S "$socket" ] && break; sleep 0.05; done
  median_ms "$bin/cdkorv" "$dir/folder"
  kill "$first"; wait "$first" 2>/dev/null || true
  rm -f "$socket"
}

use_catalogue "$dir/empty"; painted > /dev/null 2>&1 # creates the empty catalogue
use_catalogue "$dir/big"; painted > /dev/null 2>&1   # warms the page cache as a user's second start would
use_catalogue "$dir/empty"; peer=$(median_ms painted)
use_catalogue "$dir/big"; ours=$(median_ms painted)
peer_hand=$(hand_over_ms "$dir/empty")
ours_hand=$(hand_over_ms "$dir/big")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-28s %10s %16s %8s %10s\n' measure "ours ms" "empty cat. ms" ratio "goal ms"
printf '%-28s %10s %16s %8s %10s\n' "start until painted" "$ours" "$peer" "$(ratio "$ours" "$peer")" "500, 2x"
printf '%-28s %10s %16s %8s %10s\n' "second start hands over" "$ours_hand" "$peer_hand" "$(ratio "$ours_hand" "$peer_hand")" 300

# The command-line tool answers its version and help from a launcher that loads no library at all,
# beside the sqlite3 shell answering its own. Its commands read pictures through a module loaded only
# for the commands that read them (add and update with thumbnails, dupes --similar), so their starts
# never load QtGui: the peer is the same tool with QtGui loaded at start, as linking it would have it.
gui_library=$(ldconfig -p | awk '/libQt6Gui\.so\.6 /{ print $NF; exit }')
cli() { "$bin/cdkorv-cli" "$@"; }
cli_with_gui() { LD_PRELOAD="$gui_library" "$bin/cdkorv-cli" "$@"; }
ours_version=$(median_ms cli --version)
peer_version=$(median_ms sqlite3 --version)
ours_search=$(median_ms cli --db "$dir/big" search 00000001)
peer_search=$(median_ms cli_with_gui --db "$dir/big" search 00000001)
printf '%-28s %10s %16s %8s %10s\n' measure "ours ms" "peer ms" ratio peer
printf '%-28s %10s %16s %8s %10s\n' "cdkorv-cli --version" "$ours_version" "$peer_version" "$(ratio "$ours_version" "$peer_version")" "sqlite3"
printf '%-28s %10s %16s %8s %10s\n' "cdkorv-cli search (CRC32)" "$ours_search" "$peer_search" "$(ratio "$ours_search" "$peer_search")" "with QtGui"
