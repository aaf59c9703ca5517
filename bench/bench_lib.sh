# Shared by the bench scripts (sourced after they cd to the repository): building what they run,
# and the arithmetic of their tables.

# build_targets BUILD_DIR TARGET...: configures a Release build when the directory has none yet,
# then builds the targets (NVRDISK_JOBS jobs, default one per processor).
build_targets() {
  local build=$1
  shift
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$build" -j "${NVRDISK_JOBS:-$(nproc)}" --target "$@"
}

smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v bytes="$1" 'BEGIN { printf "%.1f", bytes / 1048576 }'; }
mib_per_s() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.1f", bytes / 1048576 / s }'; }

# median VALUE...: the middle value (the mean of the two middle ones for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit; m = int((NR + 1) / 2);
    printf "%.2f", (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'
}

# wait_for_service RUNTIME_DIR: waits up to 10 s for halvex's command socket in RUNTIME_DIR;
# fails, saying so, when it does not appear.
wait_for_service() {
  for _ in $(seq 200); do [ -S "$1/TQ_CS_SVC_CM_SH_CLASS" ] && return 0; sleep 0.05; done
  echo "bench: halvex did not start in $1" >&2
  return 1
}

# read_limit_group BYTES_PER_SECOND DIRECTORY: makes a block-I/O control group (v2 or v1) that
# limits reads of the disk holding DIRECTORY to the rate, as on a slower drive, and prints its
# directory. Fails when no such group can be made (not root, no controller, or a file system
# without a block device). `sh -c "$join_group" GROUP COMMAND...` runs COMMAND in the group, in
# the same process (so `$!` of a background start is the command's own).
read_limit_group() {
  local rate=$1 directory=$2 source disk device group
  source=$(findmnt -no SOURCE -T "$directory" 2>/dev/null) || return 1
  disk=$(lsblk -no PKNAME "$source" 2>/dev/null | head -1)
  [ -n "$disk" ] || disk=${source#/dev/}
  device=$(lsblk -dno MAJ:MIN "/dev/$disk" 2>/dev/null | tr -d ' ')
  [ -n "$device" ] || return 1
  if grep -qw io /sys/fs/cgroup/cgroup.controllers 2>/dev/null; then
    group=/sys/fs/cgroup/nvrdisk-bench
    { echo +io >/sys/fs/cgroup/cgroup.subtree_control && mkdir -p "$group" &&
      echo "$device rbps=$rate" >"$group/io.max"; } 2>/dev/null || return 1
  elif [ -d /sys/fs/cgroup/blkio ]; then
    group=/sys/fs/cgroup/blkio/nvrdisk-bench
    { mkdir -p "$group" && echo "$device $rate" >"$group/blkio.throttle.read_bps_device"; } 2>/dev/null || return 1
  else
    return 1
  fi
  echo "$group"
}
join_group='echo $$ >"$0/cgroup.procs" && exec "$@"'
