#!/usr/bin/env bash
# Compares exporting a warm 512 MiB recording of real H.264 as MP4 (remuxed, frame by frame) with
# exporting it as its stream (bytes as they are), both with `nvrdisk export` as a whole program,
# in the same run; and sets our MP4 against the way without us: exporting the elementary stream
# (.h264) and remuxing it with `ffmpeg -c copy`.
#   (a) MP4 export vs stream export, MiB of payload per second (goal: at least 0.8);
#   (b) MP4 export vs h264 export followed by ffmpeg's remux into MP4 (time of both together).
# The recording repeats a 60 s 1280x720 H.264 stream of 4 Mbit/s (made here by ffmpeg from its
# test source, one key frame a second, no B-frames), as a camera of a recorder writes it. Outputs go
# to a memory file system (OUT_DIR, default /dev/shm/...) so the figures are the programs', not the
# output disk's. Rounds (REPEATS, default 5) run every contender once; the best round of each is
# kept. Environment: BUILD_DIR (default build), BENCH_DIR (default $BUILD_DIR/bench-video), OUT_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_lib.sh

build=${BUILD_DIR:-build}
work=${BENCH_DIR:-$build/bench-video}
out=${OUT_DIR:-/dev/shm/nvrdisk-bench-video}
repeats=${REPEATS:-5}

build_targets "$build" make_bench_video_recording nvrdisk

rm -rf "$work" "$out"
mkdir -p "$work/devices" "$out"
trap 'rm -rf "$out"' EXIT
devices=$(cd "$work/devices" && pwd)
echo "bench: encoding the camera stream"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 60 -c:v libx264 -preset veryfast \
  -b:v 4M -maxrate 4M -bufsize 4M -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 -x264-params aud=1 \
  "$work/camera.h264"
echo "bench: building the recording disk in $devices"
read -r payload_bytes frames < <("$build/bin/make_bench_video_recording" "$devices" "$work/camera.h264")
truncate -s 1M "$devices/PhysicalDrive0"  # the system disk's place, which nvrdisk opens to choose direct access
cat "$devices/PhysicalDrive1" >/dev/null  # warm the page cache

nvrdisk() { "$build/bin/nvrdisk" --devices "$devices" "$@"; }
seconds_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
export_to() { rm -f "$out"/*; nvrdisk export /1/0/video.nvr "$out/$1"; }
by_ffmpeg() {
  rm -f "$out"/*
  nvrdisk export /1/0/video.nvr "$out/video.h264" &&
    ffmpeg -v error -y -f h264 -framerate 25 -i "$out/video.h264" -c copy "$out/video.mp4"
}

declare -A best
# keep NAME COMMAND...: times the command and keeps the smaller time; a failing command ends the bench.
keep() {
  local seconds
  seconds=$(seconds_of "${@:2}")
  best[$1]=$(smaller "$seconds" "${best[$1]:-}")
}
for round in $(seq "$repeats"); do
  echo "bench: round $round of $repeats"
  keep stream export_to video.stream
  keep mp4 export_to video.mp4
  keep ffmpeg by_ffmpeg
done
export_to video.mp4 >/dev/null
counted=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$out/video.mp4")
[ "$counted" -eq "$frames" ] || { echo "bench: the MP4 holds $counted of $frames frames" >&2; exit 1; }

row() { printf "%-56s %10s %10s %7s   %s\n" "$@"; }
echo
echo "Recording: $(mib "$payload_bytes") MiB of payload, $frames frames of 1280x720 H.264 at 4 Mbit/s."
row "measurement" "ours" "theirs" "ratio" "goal"
row "(a) MP4 export vs stream export (MiB/s)" "$(mib_per_s "$payload_bytes" "${best[mp4]}")" \
  "$(mib_per_s "$payload_bytes" "${best[stream]}")" "$(ratio "${best[stream]}" "${best[mp4]}")" ">= 0.80"
row "(b) MP4 export vs h264 export + ffmpeg -c copy (MiB/s)" "$(mib_per_s "$payload_bytes" "${best[mp4]}")" \
  "$(mib_per_s "$payload_bytes" "${best[ffmpeg]}")" "$(ratio "${best[ffmpeg]}" "${best[mp4]}")" "> 1"
echo "Ratios are ours / theirs in throughput; above 1 means ours is faster."
