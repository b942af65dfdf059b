#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run command need, if any is missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-websockets-dev qcoro-qt6-dev
  libhidapi-dev libudev-dev libsqlite3-dev nlohmann-json3-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librsvg2-bin xvfb xauth imagemagick desktop-file-utils appstream fonts-dejavu-core fonts-noto-core
  fonts-noto-cjk lintian help2man file clang-format dbus-daemon python3
  # The screen-reader test: the accessibility bus, a reader of its tree, gdbus to wait for the bus.
  at-spi2-core python3-pyatspi libglib2.0-bin dbus-bin
  # The focus watch (xcb, wayland-scanner) and the desktops its tests run: openbox on Xvfb with
  # xdotool, headless sway with foot, kwin_wayland with Xwayland; setpriv runs sway as nobody.
  libxcb1-dev libwayland-dev libwayland-bin openbox xdotool sway foot kwin-wayland xwayland
  # The low-battery notices are tested against a real notification server on a private bus.
  dunst
  # The kernel-path tests' guest: Debian's own kernel under QEMU, with udevd from the host's tree.
  qemu-system-x86 linux-image-amd64 busybox-static udev util-linux
)
# npm for the page tests' accessibility rules (axe-core); a Node.js that brings its own npm will do.
command -v npm >/dev/null || packages+=(nodejs npm)
# libFuzzer's runtime for the fuzz preset, when there is a clang to use it.
if command -v clang++ >/dev/null 2>&1; then
  packages+=("libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# axe-core at the version of the lock file, where the page harness looks for it.
(
  cd "$(dirname "$0")/../tests/support/axe"
  locked=$(node -p "require('./package-lock.json').packages['node_modules/axe-core'].version")
  installed=$(node -p "require('./node_modules/axe-core/package.json').version" 2>/dev/null || true)
  [ "$locked" = "$installed" ] || npm ci --no-audit --no-fund --silent
)
