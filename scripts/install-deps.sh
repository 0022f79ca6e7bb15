#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine; safe to run again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3
  libssl-dev libcurl4-openssl-dev libbrotli-dev zlib1g-dev libcpp-httplib-dev
  libarchive-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth x11-utils x11-apps xdotool chromium zenity
  libicu-dev
  fonts-noto-color-emoji
)
# logind over D-Bus (GDBus), and the tests' private bus with the logind double.
APT_PACKAGES+=(libglib2.0-dev libglib2.0-bin dbus-daemon python3-dbusmock)
# The game window's title (Xlib).
APT_PACKAGES+=(libx11-dev)
APT_PACKAGES+=(libxrandr-dev)
# The account's credentials in the desktop keyring; the tests' private keyring daemon.
APT_PACKAGES+=(libsecret-1-dev gnome-keyring libsecret-tools dbus-bin)
# xz compression of crash reports.
APT_PACKAGES+=(liblzma-dev)
# The benchmark table's peer column: the sqlite3 command-line shell on the same statements.
APT_PACKAGES+=(sqlite3)
# The keyboard layout of the X server (XKB) and the layouts' data.
APT_PACKAGES+=(libxkbcommon-x11-dev xkb-data)
# The demo world's pictures: JPEG tiles and map pictures, WebP item icons.
APT_PACKAGES+=(libjpeg62-turbo-dev libwebp-dev)
# The fuzz targets (scripts/fuzz.sh): clang with its libFuzzer, ASan and UBSan runtimes.
APT_PACKAGES+=(clang libclang-rt-dev)
# Node and npm fetch the pinned SQLite amalgamation; an installed Node (20 or later) is kept.
if ! command -v node >/dev/null 2>&1; then APT_PACKAGES+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then APT_PACKAGES+=(npm); fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SQLite 3.53 amalgamation, pinned by its integrity hash in third_party/sqlite/package-lock.json;
# reinstalled only when that lock file changes (npm's own node_modules/.package-lock.json never
# equals it, so the stamp is a copy written after a successful install, as for ui/ below).
sqlite_dir="$here/third_party/sqlite"
if [ ! -f "$sqlite_dir/node_modules/better-sqlite3/deps/sqlite3/sqlite3.c" ] \
   || ! cmp -s "$sqlite_dir/package-lock.json" "$sqlite_dir/node_modules/.installed-lock.json"; then
  (cd "$sqlite_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
    && cp package-lock.json node_modules/.installed-lock.json)
fi

# The web UI's packages (Vite, React, the run log's virtual list, the world map's leaflet, the pairing QR code's qrcode.react, @dnd-kit for dragging the zaap tour's stops, Vitest, playwright-core, axe-core for the accessibility checks, ws for the development service's remote-control relay; no browser download: the tests drive
# Debian's chromium), reinstalled when ui/package-lock.json changes.
ui_dir="$here/ui"
if [ ! -d "$ui_dir/node_modules" ] || ! cmp -s "$ui_dir/package-lock.json" "$ui_dir/node_modules/.installed-lock.json"; then
  (cd "$ui_dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
    && cp package-lock.json node_modules/.installed-lock.json)
fi
