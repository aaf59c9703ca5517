#!/usr/bin/env bash
# Builds everything (Release) and shows nvrdisk on a generated sample device directory: listing,
# reading, a recording's facts, an MP4 export and an export of the whole disk.
# NVRDISK_BUILD_DIR names another build directory than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_tree.sh

bash scripts/setup.sh
build=${NVRDISK_BUILD_DIR:-build}
build_tree "$build" -DCMAKE_BUILD_TYPE=Release

nvrdisk=$build/bin/nvrdisk
sample=$build/sample

show() {
  echo
  echo "\$ nvrdisk $*"
  "$nvrdisk" "$@"
}

show sample "$sample"
show --devices "$sample" list
show --devices "$sample" ls /1/0/
show --devices "$sample" cat /1/0/README.txt
show --devices "$sample" ls /1/0/docs/
show --devices "$sample" cat /1/0/docs/notes.txt
show --devices "$sample" ls /2/2/logs
show --devices "$sample" ls /1/0/record/
show --devices "$sample" info /1/0/record/mix-20260311-080000.nvr
show --devices "$sample" export /1/0/record/ch1-20260311-080000.nvr "$build/ch1-080000.mp4"
show --devices "$sample" export --all /1/ "$build/sample-export" --format mp4
echo
echo "Play $build/ch1-080000.mp4 with any player (ffplay, mpv); $build/sample-export/manifest.json lists every file with its SHA-256."
