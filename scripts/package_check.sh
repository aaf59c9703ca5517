#!/usr/bin/env bash
# Checks the install and the Debian package of a built tree (scripts/package_check.sh BUILD_DIR):
#   1. a staged install (DESTDIR): exactly the expected files, sonames, run paths outside the build
#      tree, headers that compile alone, the example built with pkg-config against the stage;
#   2. the .deb from cpack: its name, contents, dependencies and maintainer scripts;
#   3. as root: the package installed with dpkg, nvrdisk --version, the example built against the
#      installed package, halvex run by hand for a member of group nvrdisk (served) and a stranger
#      (refused), the system calls halvex made against the unit's filter, systemd-analyze verify
#      and the unit's exposure score (at most 3.0). Users and package are removed afterwards.
# Parts whose tools are missing, or that need root, are skipped with a message.
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
  echo "usage: scripts/package_check.sh BUILD_DIR (a configured and built tree)" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

failures=0
fail() {
  echo "package check: FAILED: $*" >&2
  failures=$((failures + 1))
}
note() { echo "package check: $*"; }

missing_tools() {
  local tool missing=()
  for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
  echo "${missing[*]}"
}

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cached CMAKE_PROJECT_VERSION)
prefix=$(cached CMAKE_INSTALL_PREFIX)
libdir=$(cached CMAKE_INSTALL_LIBDIR)
unitdir=/lib/systemd/system
if [ "$prefix" != /usr ]; then
  note "skipped: the package is checked for the prefix /usr, this tree installs into $prefix"
  exit 0
fi
if [ -n "$(missing_tools cmake readelf cc c++ pkg-config)" ]; then
  note "skipped: missing tools: $(missing_tools cmake readelf cc c++ pkg-config)"
  exit 0
fi

work=$(mktemp -d /tmp/nvrpkg.XXXXXX)
chmod 0755 "$work"  # the runtime directory below must be reachable by the test users
stage=$work/stage
member=nvrck-member
stranger=nvrck-stranger
halvex_pid=
installed_package=no
made_users=()

cleanup() {
  if [ -n "$halvex_pid" ]; then kill -TERM "$halvex_pid" 2>/dev/null || true; wait "$halvex_pid" 2>/dev/null || true; fi
  local user
  for user in "${made_users[@]}"; do userdel "$user" 2>/dev/null || true; done
  if [ "$installed_package" = yes ]; then dpkg --purge nvrdisk >/dev/null || fail "dpkg --purge nvrdisk"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Every file the install carries, relative to the root; nothing else may be there.
expected_files() {
  local library
  cat <<EOF
usr/bin/nvrdisk
usr/bin/vesquil
usr/sbin/halvex
usr/include/nvrdisk/nvrfs.h
usr/include/nvrdisk/tqhd.h
usr/include/nvrdisk/tqhd_types.h
usr/include/nvrdisk/tqhdc.h
usr/$libdir/nvrdisk/Brissen.CORE
usr/$libdir/nvrdisk/theme/zet/DlgVesquil.xaml
usr/$libdir/nvrdisk/theme/zet/Zet_Chinese.xaml
usr/$libdir/nvrdisk/theme/zet/Zet_English.xaml
usr/$libdir/nvrdisk/vesquil
usr/lib/sysusers.d/nvrdisk.conf
usr/share/bash-completion/completions/nvrdisk
usr/share/doc/nvrdisk/README.md
usr/share/doc/nvrdisk/examples/list_disks.c
usr/share/man/man1/nvrdisk.1
usr/share/man/man1/vesquil.1
usr/share/man/man8/halvex.8
${unitdir#/}/halvex.service
EOF
  for library in drelmo quarnel tolvern; do
    echo "usr/$libdir/lib$library.so"
    echo "usr/$libdir/lib$library.so.0"
    echo "usr/$libdir/lib$library.so.$version"
    echo "usr/$libdir/pkgconfig/$library.pc"
  done
}

# Compares a list of installed paths (standard input) with the expected files.
compare_with_expected() {
  local what=$1 differences
  differences=$(diff <(expected_files | sort) <(sort) || true)
  [ -z "$differences" ] || fail "$what differs from the expected files (< missing, > unexpected):"$'\n'"$differences"
}

check_libraries() {
  local library soname runpath
  for library in drelmo quarnel tolvern; do
    soname=$(readelf -d "$stage/usr/$libdir/lib$library.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$library.so.0" ] || fail "lib$library: soname '$soname', expected lib$library.so.0"
    [ "$(readlink "$stage/usr/$libdir/lib$library.so")" = "lib$library.so.0" ] || fail "lib$library.so: not a link to lib$library.so.0"
  done
  local file
  while IFS= read -r file; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    case $runpath in
      *"$build"* | *"$source_dir"*) fail "${file#"$stage"/}: run path $runpath points into the build" ;;
      "" | '$ORIGIN'*) ;;
      *) fail "${file#"$stage"/}: run path $runpath is not relative to the program" ;;
    esac
  done < <(find "$stage" -type f -exec sh -c 'head -c4 "$1" | grep -q "ELF"' _ {} \; -print)
  # The staged program must take the staged libraries without help.
  local from
  from=$(env -u LD_LIBRARY_PATH ldd "$stage/usr/bin/nvrdisk" | sed -n 's/.*libtolvern.so.0 => \([^ ]*\).*/\1/p')
  [ -z "$from" ] || from=$(readlink -f "$from")
  [ "$from" = "$stage/usr/$libdir/libtolvern.so.$version" ] || fail "the staged nvrdisk loads libtolvern from '$from'"
  [ "$(env -u LD_LIBRARY_PATH "$stage/usr/bin/nvrdisk" --version)" = "nvrdisk $version" ] || fail "staged nvrdisk --version"
}

# The installed vesquil, started through its link, must open its theme and module in the private folder.
check_vesquil() {
  if ! command -v strace >/dev/null 2>&1; then
    note "strace missing: where vesquil finds its theme is not checked"
    return
  fi
  local private=$stage/usr/$libdir/nvrdisk file
  HOME=$work XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen timeout 5 strace -f -qq -e trace=openat -o "$work/vesquil.strace" \
    "$stage/usr/bin/vesquil" '{"APPNAME":"package-check","VIDEOPATH":"/nonexistent"}' >/dev/null 2>&1 || true
  for file in Brissen.CORE theme/zet/DlgVesquil.xaml theme/zet/Zet_Chinese.xaml; do
    grep -q "\"$private/$file\", O_RDONLY[^)]*) = [0-9]" "$work/vesquil.strace" || fail "the installed vesquil does not open $file"
  done
}

check_manual_pages() {
  command -v groff >/dev/null 2>&1 || { note "groff missing: the manual pages are not checked"; return; }
  local page warnings
  for page in "$stage"/usr/share/man/man*/*; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "${page#"$stage"/}: $warnings"
  done
}

check_headers() {
  local header
  for header in tqhd.h tqhdc.h nvrfs.h tqhd_types.h; do
    printf '#include <%s>\n' "$header" | cc -std=c99 -Wall -Wextra -Werror -fsyntax-only -I"$stage/usr/include/nvrdisk" -x c - ||
      fail "$header does not compile alone as C"
    printf '#include <%s>\n' "$header" | c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$stage/usr/include/nvrdisk" -x c++ - ||
      fail "$header does not compile alone as C++"
  done
}

# Builds examples/list_disks.c with pkg-config (extra arguments go to pkg-config) into $1.
build_example() {
  local output=$1
  shift
  # shellcheck disable=SC2046 # pkg-config's words are separate arguments
  cc -std=c99 -Wall -Wextra -Werror "$source_dir/examples/list_disks.c" $(pkg-config "$@" --cflags --libs tolvern) -o "$output"
}

check_stage() {
  DESTDIR=$stage cmake --install "$build" >"$work/install.log" || { fail "cmake --install (see below)"; cat "$work/install.log"; return; }
  (cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||') | compare_with_expected "the staged install"
  [ "$(readlink -f "$stage/usr/bin/vesquil")" = "$stage/usr/$libdir/nvrdisk/vesquil" ] || fail "usr/bin/vesquil does not lead to the program beside its theme"
  check_libraries
  check_headers
  check_vesquil
  check_manual_pages
  # The example against the stage, run on a sample device directory (directly: the files are ours).
  "$stage/usr/bin/nvrdisk" sample "$work/stage-devices" >/dev/null || fail "staged nvrdisk sample"
  if build_example "$work/list_disks.staged" --define-variable=prefix="$stage/usr" \
    --with-path="$stage/usr/$libdir/pkgconfig"; then
    LD_LIBRARY_PATH=$stage/usr/$libdir NVRDISK_DEVICE_DIR=$work/stage-devices "$work/list_disks.staged" >"$work/list.out" &&
      grep -q '^drive 1 "SAMPLE-NVR-01"' "$work/list.out" || fail "the example against the stage: $(cat "$work/list.out")"
  else
    fail "examples/list_disks.c does not build against the staged install"
  fi
}

# The .deb of the tree, into $work/package; sets $deb.
deb=
check_package() {
  local architecture control
  architecture=$(dpkg --print-architecture)
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
    { fail "cpack -G DEB (see below)"; cat "$work/cpack.log"; return; }
  deb=$work/package/nvrdisk_${version}_$architecture.deb
  [ -f "$deb" ] || { fail "cpack wrote $(ls "$work/package") instead of $(basename "$deb")"; deb=; return; }
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | compare_with_expected "the package"
  control=$(dpkg-deb -f "$deb")
  grep -q '^Depends:.*libc6' <<<"$control" || fail "the package's Depends come not from shlibdeps: $(grep '^Depends' <<<"$control")"
  local script
  for script in postinst prerm postrm; do
    dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 || fail "the package has no $script"
  done
}

# Waits until halvex answers in its runtime directory (up to 10 s).
wait_for_service() {
  local _
  for _ in $(seq 50); do
    runuser -u "$member" -- env NVRDISK_RUNTIME_DIR="$work/run" nvrdisk --devices "$work/devices" status 2>/dev/null |
      grep -q "answers at" && return 0
    sleep 0.2
  done
  return 1
}

# Every system call halvex made (strace log $1) must pass the unit's SystemCallFilter.
check_system_calls() {
  local log=$1 allowed used call denied=()
  allowed=$(expand_filter @system-service | sort -u)
  allowed=$(comm -23 <(echo "$allowed") <(expand_filter @resources | sort -u))
  used=$(sed -n 's/^[0-9]\{1,\} \{1,\}\([a-z0-9_]\{1,\}\)(.*/\1/p' "$log" | sort -u)
  [ -n "$used" ] || { fail "no system calls in halvex's trace"; return; }
  for call in $used; do grep -qx "$call" <<<"$allowed" || denied+=("$call"); done
  [ ${#denied[@]} -eq 0 ] || fail "halvex makes system calls the unit's filter refuses: ${denied[*]}"
}

# The system calls of a systemd filter group, nested groups resolved.
expand_filter() {
  local entry entries
  entries=$(systemd-analyze syscall-filter "$1" </dev/null | sed -n 's/^ \{4\}\([@a-z0-9_-]\{1,\}\)$/\1/p')
  for entry in $entries; do
    if [[ $entry == @* ]]; then expand_filter "$entry"; else echo "$entry"; fi
  done
}

check_service() {
  nvrdisk sample "$work/devices" >/dev/null || { fail "installed nvrdisk sample"; return; }
  chmod 0700 "$work/devices"  # only root may open the drives: the users must go through halvex
  local user
  for user in "$member" "$stranger"; do
    if id "$user" >/dev/null 2>&1; then fail "user $user exists already"; return; fi
  done
  useradd --no-create-home --shell /usr/sbin/nologin --groups nvrdisk "$member" && made_users+=("$member")
  useradd --no-create-home --shell /usr/sbin/nologin "$stranger" && made_users+=("$stranger")
  local tracer=()
  if command -v strace >/dev/null 2>&1; then
    tracer=(strace -f -qq -o "$work/halvex.strace")
  else
    note "strace missing: halvex's system calls are not checked against the unit's filter"
  fi
  NVRDISK_DEVICE_DIR=$work/devices "${tracer[@]}" /usr/sbin/halvex --runtime-dir "$work/run" >"$work/halvex.log" 2>&1 &
  halvex_pid=$!
  wait_for_service || { fail "halvex does not answer: $(cat "$work/halvex.log")"; return; }
  as_user() {
    local user=$1
    shift
    runuser -u "$user" -- env NVRDISK_RUNTIME_DIR="$work/run" "$@"
  }
  as_user "$member" nvrdisk --devices "$work/devices" status | grep -q "^mode *service" ||
    fail "the member does not go through the service"
  as_user "$member" nvrdisk --devices "$work/devices" list >"$work/member.out" 2>&1 &&
    grep -q '"SAMPLE-NVR-01"' "$work/member.out" || fail "nvrdisk list for a member of nvrdisk: $(cat "$work/member.out")"
  as_user "$member" nvrdisk --devices "$work/devices" cat /1/0/README.txt >/dev/null 2>&1 ||
    fail "nvrdisk cat for a member of nvrdisk"
  as_user "$member" NVRDISK_DEVICE_DIR="$work/devices" "$work/list_disks" >"$work/member-example.out" 2>&1 &&
    grep -q '^drive 1 "SAMPLE-NVR-01"' "$work/member-example.out" ||
    fail "the example for a member of nvrdisk: $(cat "$work/member-example.out")"
  as_user "$member" nvrdisk --devices "$work/devices" format 2 --yes >"$work/member-format.out" 2>&1 &&
    fail "nvrdisk format succeeded for a member of nvrdisk alone"
  grep -qF "not allowed: formatting a disk" "$work/member-format.out" ||
    fail "a member who formats is told '$(cat "$work/member-format.out")'"
  local expected="the disk service at $work/run/TQ_CS_SVC_CM_SH_CLASS does not admit user $stranger: not in group nvrdisk"
  if as_user "$stranger" nvrdisk --devices "$work/devices" list >"$work/stranger.out" 2>&1; then
    fail "nvrdisk list succeeded for a user outside nvrdisk"
  fi
  grep -qF "$expected" "$work/stranger.out" || fail "a stranger is told '$(cat "$work/stranger.out")', expected '$expected'"
  # Under strace the signal goes to halvex itself, strace's child; strace ends with its status.
  local target=$halvex_pid
  [ ${#tracer[@]} -eq 0 ] || target=$(ps -o pid= --ppid "$halvex_pid" | tr -d ' ')
  kill -TERM "$target"
  wait "$halvex_pid" || fail "halvex ended with status $? on SIGTERM: $(cat "$work/halvex.log")"
  halvex_pid=
  [ ${#tracer[@]} -eq 0 ] || check_system_calls "$work/halvex.strace"
}

check_unit() {
  local unit=$unitdir/halvex.service output exposure
  local manual=()
  command -v man >/dev/null 2>&1 || manual=(--man=no)
  output=$(systemd-analyze verify "${manual[@]}" "$unit" 2>&1) || fail "systemd-analyze verify $unit: $output"
  [ -z "$output" ] || fail "systemd-analyze verify $unit warns: $output"
  exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for halvex.service: \([0-9.]*\).*/\1/p')
  if [ -z "$exposure" ]; then
    fail "systemd-analyze security gave no exposure level"
  elif awk -v level="$exposure" 'BEGIN { exit !(level > 3.0) }'; then
    fail "the unit's exposure level is $exposure, above 3.0"
  else
    note "unit exposure level $exposure (at most 3.0)"
  fi
}

check_installed() {
  if dpkg-query -W -f='${Status}' nvrdisk 2>/dev/null | grep -q "install ok installed"; then
    note "skipped the installed package: a package nvrdisk is installed already (dpkg --purge nvrdisk)"
    return
  fi
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { fail "dpkg -i: $(cat "$work/dpkg.log")"; return; }
  installed_package=yes
  getent group nvrdisk >/dev/null || fail "the package did not make the group nvrdisk"
  [ "$(nvrdisk --version)" = "nvrdisk $version" ] || fail "installed nvrdisk --version: $(nvrdisk --version 2>&1)"
  [ "$(/usr/sbin/halvex --version)" = "halvex $version" ] || fail "installed halvex --version: $(/usr/sbin/halvex --version 2>&1)"
  build_example "$work/list_disks" || { fail "examples/list_disks.c does not build against the package"; return; }
  NVRDISK_DEVICE_DIR=$work/stage-devices "$work/list_disks" | grep -q '^drive 1 "SAMPLE-NVR-01"' ||
    fail "the example against the package lists no sample disk"
  check_service
  check_unit
}

check_completion() {
  local completion=$stage/usr/share/bash-completion/completions/nvrdisk
  # Runs the completion for the words "$@" (the last one being completed); prints the candidates.
  complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _nvrdisk; printf "%s\n" "${COMPREPLY[@]}"' \
      _ "$completion" "$@"
  }
  [ "$(complete_words nvrdisk ex)" = export ] || fail "completion of 'nvrdisk ex'"
  [ "$(complete_words nvrdisk --devices /tmp/x export --fo)" = --format ] || fail "completion of an export option after --devices"
  [ "$(complete_words nvrdisk export --format m)" = mp4 ] || fail "completion of --format"
  [ "$(complete_words nvrdisk --image a.img --mapfile a.map ex)" = export ] || fail "completion of a command after --image and --mapfile"
  [ "$(complete_words nvrdisk --image "$stage"/usr/share/man/man1/nvrdisk.)" = "$stage"/usr/share/man/man1/nvrdisk.1 ] || fail "completion of --image's file"
  [ "$(complete_words nvrdisk copy 1 2 --re | sort | tr '\n' ' ')" = "--restart --resume " ] || fail "completion of copy's options"
}

check_stage
check_completion
absent=$(missing_tools cpack dpkg-deb dpkg-shlibdeps)
if [ -n "$absent" ]; then
  note "skipped the Debian package: missing tools: $absent (apt-get install dpkg-dev)"
else
  check_package
  absent=$(missing_tools systemd-analyze useradd userdel runuser)
  if [ "$(id -u)" -ne 0 ]; then
    note "skipped installing the package and running halvex: needs root"
  elif [ -n "$absent" ]; then
    note "skipped installing the package: missing tools: $absent"
  elif [ -n "$deb" ]; then
    check_installed
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)" >&2
  exit 1
fi
echo "package check: passed"
