#!/usr/bin/env bash
# The hostile run: damaged copies of the sample drives walked with the sanitizer build's nvrdisk
# (testing/hostile/). Usage: bash scripts/hostile.sh [BUILD_DIR] (default build-asan, built with
# -DNVRDISK_SANITIZE=ON). NVRDISK_HOSTILE_SECONDS bounds the run (default 420; 0 skips it).
# Fails on a crash, a sanitizer report, a hang or a memory bomb of any command, and when the
# bound ends the run before every targeted case ran. The summary stays in BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

directory=${1:-build-asan}
seconds=${NVRDISK_HOSTILE_SECONDS:-420}
# After the targeted cases, this many random ones (a few minutes at most on two cores).
export NVRDISK_HOSTILE_RANDOM_CASES=${NVRDISK_HOSTILE_RANDOM_CASES:-60}
rm -f "$directory/hostile-summary.txt" "$directory/hostile.log"
if [ "$seconds" = 0 ]; then
  echo "hostile: skipped (NVRDISK_HOSTILE_SECONDS=0)"
  exit 0
fi
cmake --build "$directory" -j "${NVRDISK_JOBS:-$(nproc)}" --target nvrdisk nvr_hostile

# Sparse images, removed afterwards; a failing case is rebuilt with the printed --case line.
work="$directory/hostile-work"
trap 'rm -rf "$work"' EXIT
status=0
NVRDISK_HOSTILE_SECONDS=$seconds "$directory/bin/nvr_hostile" --nvrdisk "$directory/bin/nvrdisk" --work "$work" \
  --summary "$directory/hostile-summary.txt" >"$directory/hostile.log" 2>&1 || status=$?
if [ -f "$directory/hostile-summary.txt" ]; then
  sed -n '/^hostile run summary/,/^Warnings (/p' "$directory/hostile-summary.txt" | sed '$d' | head -n 300
  tail -n 1 "$directory/hostile-summary.txt"
else
  tail -n 20 "$directory/hostile.log"
fi
exit "$status"
