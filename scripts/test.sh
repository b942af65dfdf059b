#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The C++ sources follow .clang-format; a difference fails the run before anything is built.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
jobs=$(nproc)
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# The web engine needs a display-less platform in tests.
export QT_QPA_PLATFORM=offscreen
status=0
for preset in default asan; do
  echo "== tests: $preset"
  ctest --preset "$preset" -j "$jobs" || status=1
done
# The kernel-path tests once more as clang builds them: a compiler's fault shows as a difference.
if command -v clang++ >/dev/null 2>&1; then
  echo "== tests: clang (kernel path)"
  cmake --preset clang >/dev/null
  cmake --build --preset clang -j "$jobs"
  ctest --preset clang -j "$jobs" || status=1
fi
# A few seconds per fuzz target: the seeds and kept reproducers run first, then new inputs.
if command -v clang++ >/dev/null 2>&1; then
  echo "== fuzz"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  fuzz/run.sh 5 || status=1
fi
exit $status
