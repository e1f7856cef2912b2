# Shared by scripts/run, scripts/test and scripts/bench: install what is missing, then build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libsqlite3-dev libqt6svg6)
TEST_PACKAGES=(googletest libgtest-dev zlib1g-dev libssl-dev libjpeg-dev desktop-file-utils btrfs-progs)
SCREENSHOT_PACKAGES=(xvfb x11-utils xdotool imagemagick)
BENCH_PACKAGES=(libbenchmark-dev zlib1g-dev libdeflate-dev libisal-dev libssl-dev rhash sqlite3 time bc python3 desktop-base mate-backgrounds)

# Installs the given Debian packages that are not installed yet (apt-get update once first).
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
}

# Configures (once) and builds the tree in $1 with the extra CMake options that follow.
build_tree() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
