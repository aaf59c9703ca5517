#!/usr/bin/env bash
# The disk service's memory around large listings: halvex on a private runtime directory, a
# client (listing_memory_bench list) that lists through the client library, and halvex's
# VmRSS / VmHWM / RssAnon from /proc:
#   (a) one directory of 1,000,000 entries;
#   (b) 100 directories of 10,000 entries each, all open at once.
# For each: the service's memory before, its peak (VmHWM, reset before each listing), with the
# listing handles open, and after they closed. After the close the service may keep the inode
# cache (at most 64 MiB per disk) and what the allocator holds for reuse; everything else of a
# listing goes with its handle.
# The directories are filled through the kernel (loop mount of the volume): mke2fs -d links
# names one by one into a directory without index, which takes hours for a million names.
# Needs root (mount). Environment: BUILD_DIR (default build), BENCH_DIR (default
# $BUILD_DIR/listing-memory), HALVEX (default $BUILD_DIR/bin/halvex: another build's service to
# compare with).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
work=${BENCH_DIR:-$build/listing-memory}
halvex=${HALVEX:-$build/bin/halvex}

source bench/bench_lib.sh
build_targets "$build" listing_memory_bench halvex

if [ "$(id -u)" != 0 ]; then
  echo "bench: listing_memory.sh mounts the volume to fill it and needs root" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/devices" "$work/mount"
devices=$(cd "$work/devices" && pwd)
if [ -d /dev/shm ]; then runtime=$(mktemp -d /dev/shm/halvex-listing.XXXXXX); else runtime="$work/run"; fi
service=
cleanup() {
  [ -n "$service" ] && { kill "$service" 2>/dev/null; wait "$service" 2>/dev/null; }
  mountpoint -q "$work/mount" && umount "$work/mount"
  rm -rf "$runtime"
}
trap cleanup EXIT

echo "bench: building the disk in $devices"
read -r offset size < <("$build/bin/listing_memory_bench" make "$devices")
image=$(readlink -f "$devices/PhysicalDrive1")
mount -t ext4 -o "loop,offset=$offset,sizelimit=$size" "$image" "$work/mount"
"$build/bin/listing_memory_bench" fill "$work/mount"
umount "$work/mount"
e2fsck_image="$work/volume.img"
dd if="$image" of="$e2fsck_image" bs=1M iflag=skip_bytes,count_bytes skip="$offset" count="$size" status=none
e2fsck -fn "$e2fsck_image" >/dev/null || { echo "bench: e2fsck finds the filled volume damaged" >&2; exit 1; }
rm -f "$e2fsck_image"

NVRDISK_DEVICE_DIR="$devices" "$halvex" --runtime-dir "$runtime" &
service=$!
wait_for_service "$runtime"

# The client's own device directory has no drive 0, so its calls go through the service.
mkdir -p "$work/client-devices"
client() { NVRDISK_DEVICE_DIR="$work/client-devices" NVRDISK_RUNTIME_DIR="$runtime" "$build/bin/listing_memory_bench" "$@"; }

field() { awk -v name="$1:" '$1 == name { print $2 * 1024 }' "/proc/$service/status"; }
reset_peak() { echo 5 >"/proc/$service/clear_refs"; }

# measure LABEL RNAME...: lists, reads the memory with the handles open, closes, reads again.
measure() {
  local label=$1 before peak open after anon_after listed
  shift
  before=$(field VmRSS)
  reset_peak
  coproc LISTER { client list "$@"; }
  read -r _ listed <&"${LISTER[0]}"
  open=$(field VmRSS)
  echo >&"${LISTER[1]}"
  read -r _ <&"${LISTER[0]}"
  sleep 0.5  # the sessions end on their own threads
  peak=$(field VmHWM)
  after=$(field VmRSS)
  anon_after=$(field RssAnon)
  echo >&"${LISTER[1]}"
  wait "$LISTER_PID" || { echo "bench: listing $label failed" >&2; exit 1; }
  printf '%-28s %9s %11s  %8s  %9s  %9s  %9s\n' "$label" "$listed" "$(mib "$before")" "$(mib "$peak")" \
    "$(mib "$open")" "$(mib "$after")" "$(mib "$anon_after")"
}

client list /1/0/ >/dev/null <<<$'\n\n'  # the disk scan and one small listing before the figures
printf '%-28s %9s %11s  %8s  %9s  %9s  %9s\n' "halvex memory (MiB)" entries before peak "open" after "anon after"
measure "1 x 1,000,000 entries" /1/0/million/
hundred=()
for index in $(seq -f '%02g' 0 99); do hundred+=("/1/0/hundred/d$index/"); done
measure "100 x 10,000 entries" "${hundred[@]}"
measure "1 x 1,000,000 again" /1/0/million/
