#!/usr/bin/env bash
# The client library through the service against the client library in direct mode, same run,
# same images:
#   (a) TQHDC_ReadFile of a 256 MiB file in 1 MiB reads, warm cache (goal: service / direct
#       >= 0.45) and cold cache, the page cache dropped before each pass (goal >= 0.9; skipped
#       when not permitted);
#   (b) `nvrdisk export` of a 512 MiB recording to /dev/null, warm and cold, the same goals;
#   (c) the floor: the drive's bytes handed between two threads through a shared mapping
#       (handover_bench), on two cores, on one, and cold;
#   (d) the cold reads of (a) on a disk limited to 200 MB/s, a recorder hard disk's speed
#       (root only: a block-I/O control group).
# Direct mode: NVRDISK_DEVICE_DIR holds drive 0, so the client opens the drives itself. Service
# mode: a device directory without drive 0 and a halvex serving the drives.
# Rounds (REPEATS, default 5) run both modes back to back; each mode's best is kept, and the
# median of the rounds' ratios is printed beside the ratio of the bests. A read run times three
# passes in one process and keeps the best (the connection and the section are
# made once per process, as a program reading a file makes them once).
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/client-bench), REPEATS,
# SAME_CPU.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
work=${BENCH_DIR:-$build/client-bench}
repeats=${REPEATS:-5}

source bench/bench_lib.sh
build_targets "$build" make_bench_disk make_bench_recording client_read_bench halvex nvrdisk handover_bench

rm -rf "$work"
mkdir -p "$work/devices" "$work/recording" "$work/user"
devices=$(cd "$work/devices" && pwd)
user=$(cd "$work/user" && pwd)
echo "bench: building the images in $work"
"$build/bin/make_bench_disk" "$devices" >/dev/null
"$build/bin/make_bench_recording" "$work/recording" "$work/large.nvr" >/dev/null
mv "$work/recording/PhysicalDrive1" "$devices/PhysicalDrive2"
truncate -s 1M "$devices/PhysicalDrive0"  # stands for the system disk: direct mode opens it

if [ -d /dev/shm ]; then runtime=$(mktemp -d /dev/shm/halvex-client-bench.XXXXXX); else runtime="$work/run"; fi
# SAME_CPU=1 runs everything on CPU 0: the service's copy into the section and the client's copy
# out of it then share one core's cache instead of moving every byte between cores, which shows
# what the section's extra copy costs by itself (the client does not spin for replies there).
pin=()
[ -n "${SAME_CPU:-}" ] && pin=(taskset -c 0)
NVRDISK_DEVICE_DIR="$devices" "${pin[@]}" "$build/bin/halvex" --runtime-dir "$runtime" &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -rf "$runtime"' EXIT
wait_for_service "$runtime"

in_mode() {  # in_mode direct|service COMMAND...
  local mode=$1; shift
  if [ "$mode" = direct ]; then NVRDISK_DEVICE_DIR="$devices" "${pin[@]}" "$@"
  else NVRDISK_DEVICE_DIR="$user" NVRDISK_RUNTIME_DIR="$runtime" "${pin[@]}" "$@"; fi
}
read_seconds() {  # read_seconds MODE [cold]
  local bytes seconds
  read -r bytes seconds _ < <(in_mode "$1" "$build/bin/client_read_bench" /1/0/big.bin 3 ${2:-})
  echo "$seconds"
}
drop_cache() { sync; echo 3 >/proc/sys/vm/drop_caches; }
export_seconds() {  # export_seconds MODE [cold]
  [ "${2:-}" = cold ] && drop_cache
  local start end
  start=$(date +%s.%N)
  in_mode "$1" "$build/bin/nvrdisk" export /2/0/runs.nvr /dev/null >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

cold=cold
if ! (drop_cache) 2>/dev/null; then
  echo "bench: cannot drop the page cache (not root?): cold runs skipped"
  cold=""
fi

declare -A best per_round
keep() { best[$1]=$(smaller "$2" "${best[$1]:-}"); }
# measure NAME SECONDS_OF_DIRECT SECONDS_OF_SERVICE: keeps each mode's best and the round's ratio.
measure() {
  keep "$1-direct" "$2"
  keep "$1-service" "$3"
  per_round[$1]="${per_round[$1]:-} $(ratio "$2" "$3")"
}
for round in $(seq "$repeats"); do
  echo "bench: round $round of $repeats"
  in_mode direct "$build/bin/client_read_bench" /1/0/big.bin 1 >/dev/null  # warm the cache
  measure read-warm "$(read_seconds direct)" "$(read_seconds service)"
  measure export-warm "$(export_seconds direct)" "$(export_seconds service)"
  if [ -n "$cold" ]; then
    measure read-cold "$(read_seconds direct cold)" "$(read_seconds service cold)"
    measure export-cold "$(export_seconds direct cold)" "$(export_seconds service cold)"
  fi
done

file_bytes=$((256 << 20))
export_bytes=$((512 << 20))
# Best of each mode, their ratio, and the median of the rounds' own ratios (each round runs both
# modes back to back, so a disturbance of the machine shows in one round's pair, not in the best).
report() {  # report NAME BYTES GOAL
  local direct=${best[$1-direct]:-} service=${best[$1-service]:-}
  [ -n "$direct" ] || return 0
  # shellcheck disable=SC2086
  printf '%-12s direct %8s MiB/s   service %8s MiB/s   service/direct %s, median of rounds %s (goal >= %s)\n' \
    "$1" "$(mib_per_s "$2" "$direct")" "$(mib_per_s "$2" "$service")" "$(ratio "$direct" "$service")" \
    "$(median ${per_round[$1]})" "$3"
}
report read-warm "$file_bytes" 0.45
report read-cold "$file_bytes" 0.9
report export-warm "$export_bytes" 0.45
report export-cold "$export_bytes" 0.9

# The floor under both modes' gap: the same file's bytes handed between two threads without
# sockets or the library, on two cores and on one, and with a cold cache.
echo "hand-over floor (no sockets, no library):"
"$build/bin/handover_bench" "$devices/PhysicalDrive1"
"$build/bin/handover_bench" "$devices/PhysicalDrive1" same-core
[ -n "$cold" ] && "$build/bin/handover_bench" "$devices/PhysicalDrive1" cold

# A recorder's hard disk reads about 200 MB/s: the same cold reads with the image's disk limited
# to that rate, for halvex and the direct client alike (skipped where no control group is possible).
[ -n "$cold" ] || exit 0
limited_runtime="$runtime/limited"
mkdir -p "$limited_runtime"
if ! group=$(read_limit_group 200000000 "$devices"); then
  echo "bench: cannot limit the disk's read rate here: the recorder-speed reads are skipped"
  exit 0
fi
limited=(sh -c "$join_group" "$group")
NVRDISK_DEVICE_DIR="$devices" "${limited[@]}" "$build/bin/halvex" --runtime-dir "$limited_runtime" &
limited_service=$!
trap 'kill $service $limited_service 2>/dev/null; wait $service $limited_service 2>/dev/null; rm -rf "$runtime"' EXIT
wait_for_service "$limited_runtime"
limited_seconds() {  # limited_seconds direct|service
  local directory=$devices bytes seconds
  [ "$1" = service ] && directory=$user
  read -r bytes seconds _ < <(NVRDISK_DEVICE_DIR="$directory" NVRDISK_RUNTIME_DIR="$limited_runtime" \
    "${limited[@]}" "${pin[@]}" "$build/bin/client_read_bench" /1/0/big.bin 2 cold)
  echo "$seconds"
}
for round in 1 2; do
  measure read-200MB/s "$(limited_seconds direct)" "$(limited_seconds service)"
done
report read-200MB/s "$file_bytes" 0.9
