#!/usr/bin/env bash
# Rescue of a failing drive against GNU ddrescue, and of a clean drive against dd, in one run.
#
# The drive is a 2 GiB image served by nvr_faulty_fs (FUSE, direct I/O: every read reaches the
# fault-injecting drive) with clusters of bad sectors whose reads fail slowly (FAIL_DELAY_US, default
# 20 ms, as a disk that retries before it gives up):
#   (a) `nvrdisk rescue 1 IMAGE MAP` against `ddrescue FILE IMAGE MAP` with default settings:
#       wall time until every good sector is rescued (ours: until its summary line; its end, after
#       the image's SHA-256, is shown too; ddrescue: until it ends) and bytes rescued;
#   (b) the same drive without bad sectors: `nvrdisk rescue` against `dd bs=1M conv=noerror,sync`,
#       and against the same dd with fsync (ours makes the image durable before its map says so).
# Both programs read the same served file; nvrdisk reads it as drive 1 of a device folder.
# The images are compared byte for byte. Needs root (the FUSE server).
# Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-rescue), AREAS (bad
# clusters, default 30), FAIL_DELAY_US, SIZE_MIB (default 2048).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh

build=${BUILD_DIR:-build}
work=${BENCH_DIR:-$build/bench-rescue}
areas=${AREAS:-30}
fail_delay=${FAIL_DELAY_US:-20000}
size_mib=${SIZE_MIB:-2048}

if [ "$(id -u)" -ne 0 ]; then
  echo "bench: rescue_run.sh needs root to mount nvr_faulty_fs" >&2
  exit 1
fi
command -v ddrescue >/dev/null || { echo "bench: ddrescue is missing (apt-get install gddrescue)" >&2; exit 1; }
build_targets "$build" nvrdisk nvr_faulty_fs

rm -rf "$work"
mkdir -p "$work/backing" "$work/mount" "$work/devices"
work=$(cd "$work" && pwd)
# The drive's bytes: random, so a wrong byte anywhere shows in the comparison.
head -c $((size_mib << 20)) /dev/urandom >"$work/backing/drive"
sectors=$((size_mib << 11))

# Clusters of 4 to 30 bad sectors spread over the drive, from a fixed seed.
faults=()
bad_sectors=0
RANDOM=7
for _ in $(seq "$areas"); do
  first=$(( (RANDOM * 32768 + RANDOM) % (sectors - 64) ))
  count=$(( 4 + RANDOM % 27 ))
  faults+=(--fault "drive read $first $count")
  bad_sectors=$((bad_sectors + count))
done

serve() {  # serve [FAULT ARGUMENTS...]: mounts the backing folder at $work/mount
  "$build/bin/nvr_faulty_fs" "$@" "$work/backing" "$work/mount" >"$work/fs.log" 2>&1 &
  server=$!
  for _ in $(seq 200); do [ -f "$work/mount/drive" ] && return 0; sleep 0.05; done
  echo "bench: nvr_faulty_fs did not come up: $(cat "$work/fs.log")" >&2
  exit 1
}
unserve() { fusermount3 -u "$work/mount" 2>/dev/null || umount -l "$work/mount"; wait "$server" 2>/dev/null || true; }
trap 'unserve 2>/dev/null || true' EXIT

# rescue_seconds ARGUMENTS...: runs nvrdisk rescue; prints the seconds until its summary (every
# good sector rescued and durable) and until its end (after the image's SHA-256).
rescue_seconds() {
  local start rescued=
  start=$(date +%s.%N)
  while IFS= read -r line; do
    [[ -z $rescued && $line == Rescued* ]] && rescued=$(date +%s.%N)
    echo "$line" >>"$work/last.log"
  done < <("$build/bin/nvrdisk" --devices "$work/devices" rescue "$@" 2>&1)
  awk -v a="$start" -v b="${rescued:-$(date +%s.%N)}" -v c="$(date +%s.%N)" 'BEGIN { printf "%.2f %.2f\n", b - a, c - a }'
}

seconds_of() {  # seconds_of COMMAND...: wall time of the command, its output to $work/last.log
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/last.log" 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

finished_bytes() {  # exact bytes of the finished ('+') blocks of a mapfile (bash reads its 0x numbers)
  local position size status total=0
  while read -r position size status _; do
    [[ $position == \#* || $status != "+" ]] || total=$((total + size))
  done <"$1"
  echo "$total"
}

# Drive 0 is a small file of our own, so nvrdisk reads directly (the service is not involved).
head -c 1048576 /dev/zero >"$work/devices/PhysicalDrive0"
ln -sf "$work/mount/drive" "$work/devices/PhysicalDrive1"

# (a) the failing drive.
serve "${faults[@]}" --fault "drive fail-delay-us $fail_delay"
: >"$work/last.log"
read -r ours_seconds ours_total < <(rescue_seconds 1 "$work/ours.img" "$work/ours.map")
tail -n 4 "$work/last.log"
theirs_seconds=$(seconds_of ddrescue "$work/mount/drive" "$work/theirs.img" "$work/theirs.map")
unserve
ours_rescued=$(finished_bytes "$work/ours.map")
theirs_rescued=$(finished_bytes "$work/theirs.map")
cmp "$work/ours.img" "$work/theirs.img" >/dev/null && same=same || same=DIFFERENT

# (b) the clean drive.
serve
read -r clean_ours clean_ours_total < <(rescue_seconds 1 "$work/clean-ours.img" "$work/clean-ours.map")
clean_dd=$(seconds_of dd if="$work/mount/drive" of="$work/clean-dd.img" bs=1M conv=noerror,sync)
rm -f "$work/clean-dd.img"
clean_dd_durable=$(seconds_of dd if="$work/mount/drive" of="$work/clean-dd.img" bs=1M conv=noerror,sync,fsync)
unserve
cmp "$work/clean-ours.img" "$work/backing/drive" >/dev/null && clean_same=same || clean_same=DIFFERENT

echo
echo "Drive $size_mib MiB, $areas bad areas, $bad_sectors bad sectors ($((bad_sectors * 512)) bytes), failing reads take $((fail_delay / 1000)) ms."
printf '%-52s %12s %12s %8s %s\n' "measurement" "ours" "theirs" "ratio" "goal"
printf '%-52s %12s %12s %8s %s\n' "(a) failing drive vs ddrescue: seconds" "$ours_seconds" "$theirs_seconds" \
  "$(ratio "$ours_seconds" "$theirs_seconds")" "<= 1.00"
printf '%-52s %12s %12s %8s %s\n' "(a) the same, ours to its end (after the SHA-256)" "$ours_total" "$theirs_seconds" \
  "$(ratio "$ours_total" "$theirs_seconds")" ""
printf '%-52s %12s %12s %8s %s\n' "(a) bytes rescued" "$ours_rescued" "$theirs_rescued" \
  "$(ratio "$ours_rescued" "$theirs_rescued")" ">= 1.00"
printf '%-52s %12s %12s %8s %s\n' "(b) clean drive vs dd bs=1M conv=noerror,sync: MiB/s" \
  "$(mib_per_s $((size_mib << 20)) "$clean_ours")" "$(mib_per_s $((size_mib << 20)) "$clean_dd")" \
  "$(ratio "$clean_dd" "$clean_ours")" ">= 0.95"
printf '%-52s %12s %12s %8s %s\n' "(b) the same against dd with conv=...,fsync: MiB/s" \
  "$(mib_per_s $((size_mib << 20)) "$clean_ours")" "$(mib_per_s $((size_mib << 20)) "$clean_dd_durable")" \
  "$(ratio "$clean_dd_durable" "$clean_ours")" "(both durable)"
printf '%-52s %12s %12s %8s %s\n' "(b) ours to its end (after the SHA-256) vs dd: MiB/s" \
  "$(mib_per_s $((size_mib << 20)) "$clean_ours_total")" "$(mib_per_s $((size_mib << 20)) "$clean_dd")" \
  "$(ratio "$clean_dd" "$clean_ours_total")" ""
echo "Ours: seconds until the summary (every good sector rescued and made durable before the mapfile says so);"
echo "the SHA-256 of the image follows it. Plain dd makes nothing durable."
echo "Images of (a): $same; image of (b) against the drive: $clean_same. Ratios: (a) time ours/theirs, bytes ours/theirs; (b) speed ours/theirs."
