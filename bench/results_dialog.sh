#!/usr/bin/env bash
# The results dialog with 100,000 rows: from the end of the check to the painted list, beside reading
# the same rows alone; the mean time of one repaint while scrolling; the program's peak memory.
set -euo pipefail
: "${BENCH_BIN:?BENCH_BIN must name the folder of the built programs}"
ROWS=${ROWS:-100000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/disc" "$ROWS" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for f in range(files):
    folder = f"{root}/d{f // 1000}"
    if f % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/photo_{f:06d}.jpg", "w") as out:
        out.write(f"file {f}\n")
PY
cp -r "$work/disc" "$work/local"
"$BENCH_BIN/cdkorv-cli" --db "$work/db" add "$work/disc" --name Disc >/dev/null

read -r shown rows peer scroll peak gui < <(QT_QPA_PLATFORM=offscreen "$BENCH_BIN/results_dialog_bench" "$work/db" "$work/local")
printf '%-44s %8.3f s   %-34s %8.3f s   ratio %5.2f   (goal under 1 s)\n' \
  "results dialog painted, $rows rows" "$shown" "reading the rows alone" "$peer" "$(echo "$shown / $peer" | bc -l)"
printf '%-44s %8.3f s   (rows are read on the worker; this blocks the GUI thread)\n' "of that on the GUI thread" "$gui"
printf '%-44s %8.4f s   (goal well under 0.05 s)\n' "one repaint while scrolling" "$scroll"
printf '%-44s %8.1f MB  (goal under 150 MB)\n' "peak memory with the dialog open" "$peak"
