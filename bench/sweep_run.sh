#!/usr/bin/env bash
# Compares exporting every recording of a disk in one sweep (`nvrdisk export --all`, stream
# format) with exporting the recordings one by one (`nvrdisk export RNAME FILE` each) and with one
# sequential read of the raw data area (dd bs=4M iflag=direct), on a disk of RECORDINGS recordings
# (default 256) of UNITS_EACH units (default 640: 40 MiB, 10 GiB in all) whose units interleave as
# a recorder writing 16 channels at once leaves them. The image is served by nvr_faulty_fs with its request
# log; each contender is measured by the modelled time of a hard disk for the requests that reach
# the image (8 ms for each request that does not continue the previous one, bytes at 200 MB/s),
# which the page cache cannot flatter. Goals: (a)/(c) <= 1.1 and (b)/(a) >= 5.
# Besides the raw area, (a) reads the volume's directories and index files (a few seeks), and the
# boot record and RawSuperBlock once.
# Space: the image and the export --all output (removed after its measurement), each the raw area.
# Needs root (FUSE). Environment: BUILD_DIR (default build), BENCH_DIR (default
# $BUILD_DIR/bench-sweep), RECORDINGS, UNITS_EACH.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh

build=${BUILD_DIR:-build}
work=${BENCH_DIR:-$build/bench-sweep}
recordings=${RECORDINGS:-256}
units_each=${UNITS_EACH:-640}

build_targets "$build" make_sweep_disk nvrdisk nvr_faulty_fs nvr_disk_time

rm -rf "$work"
mkdir -p "$work/images" "$work/mount" "$work/devices"
work=$(cd "$work" && pwd)
echo "bench: building a disk of $recordings interleaved recordings in $work/images"
"$build/bin/make_sweep_disk" "$work/images" "$recordings" "$units_each" >"$work/layout"
read -r area_offset area_bytes <"$work/layout"
tail -n +2 "$work/layout" >"$work/rnames"
truncate -s 1M "$work/images/PhysicalDrive0"  # drive 0 opens: nvrdisk reads the drives itself

log="$work/requests.log"
"$build/bin/nvr_faulty_fs" --request-log "$log" "$work/images" "$work/mount" >"$work/server.log" 2>&1 &
server=$!
stop_server() {
  fusermount3 -u "$work/mount" 2>/dev/null || umount -l "$work/mount" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$work/images" "$work/all" "$work/single"  # as large as the raw area each
}
trap stop_server EXIT
for _ in $(seq 200); do mountpoint -q "$work/mount" && break; sleep 0.05; done
mountpoint -q "$work/mount" || { echo "bench: nvr_faulty_fs did not mount: $(cat "$work/server.log")" >&2; exit 1; }
ln -s "$work/mount/PhysicalDrive0" "$work/devices/PhysicalDrive0"
ln -s "$work/mount/PhysicalDrive1" "$work/devices/PhysicalDrive1"
nvrdisk() { "$build/bin/nvrdisk" --devices "$work/devices" "$@"; }

# modelled NAME: the modelled time of the log so far, kept as NAME's "requests seeks bytes seconds".
declare -A figures
modelled() { figures[$1]=$("$build/bin/nvr_disk_time" "$log" PhysicalDrive1); : >"$log"; }

: >"$log"
echo "bench: (a) export --all"
nvrdisk export --all /1/ "$work/all" >/dev/null
modelled all
rm -rf "$work/all"
echo "bench: (b) $recordings single exports"
mkdir -p "$work/single"
while read -r rname; do
  nvrdisk export "$rname" "$work/single/one.stream" >/dev/null
done <"$work/rnames"
modelled single
echo "bench: (c) dd of the raw area"
dd if="$work/mount/PhysicalDrive1" of=/dev/null bs=4M iflag=direct,skip_bytes,count_bytes \
  skip="$area_offset" count="$area_bytes" 2>/dev/null
modelled dd

seconds() { echo "${figures[$1]}" | awk '{ print $4 }'; }
requests() { echo "${figures[$1]}" | awk '{ print $1 " requests, " $2 " seeks, " sprintf("%.1f", $3 / 1048576) " MiB" }'; }
row() { printf "%-44s %12s %12s %8s   %s\n" "$@"; }
echo
echo "Disk: $recordings recordings of $units_each units, raw area $(mib "$area_bytes") MiB; modelled hard disk: 8 ms a seek, 200 MB/s."
for name in all single dd; do echo "  $name: $(requests "$name"), $(seconds "$name") s"; done
row "measurement" "ours (s)" "theirs (s)" "ratio" "goal"
row "(a)/(c) export --all vs dd of the raw area" "$(seconds all)" "$(seconds dd)" "$(ratio "$(seconds all)" "$(seconds dd)")" "<= 1.1"
row "(b)/(a) single exports vs export --all" "$(seconds all)" "$(seconds single)" "$(ratio "$(seconds single)" "$(seconds all)")" ">= 5"
echo "Ratios are of modelled times: (a)/(c) is the sweep's cost over the floor, (b)/(a) what it saves."
