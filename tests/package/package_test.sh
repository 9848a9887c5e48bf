#!/usr/bin/env bash
# The Debian package of a build: made with cpack, its control file and
# contents checked, unpacked into a temporary folder, and the installed
# ztv-cli run from there against the installed ztv-sim, with the system's Qt.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/ztv-package-XXXXXX")
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

# The package, made apart from the build's own package folder.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
echo "package: $(basename "$deb")"

# The control file: name, version, section and the runtime packages.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ztv ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.1.0.8 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = science ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "depends: $depends"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6charts6 libqt6svg6 'libxlsxwriter[0-9]' libc6 'libstdc\+\+6'; do
  echo "$depends" | grep -Eq "(^|, )$package( |,|$)" || fail "Depends does not name $package"
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# The contents: the three programs, the desktop entry, the icon in every size.
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected="./usr/bin/ZTV ./usr/bin/ztv-cli ./usr/bin/ztv-sim ./usr/share/applications/ztv.desktop"
expected="$expected ./usr/share/bash-completion/completions/ztv-cli"
for size in 16 24 32 48 64 128 256; do
  expected="$expected ./usr/share/icons/hicolor/${size}x${size}/apps/ztv.png"
done
for path in $expected; do
  echo "$contents" | grep -qx -- "$path" || fail "the package has no $path"
done
if echo "$contents" | grep -Eq 'ztv-icons|_tests|Test$|bench'; then
  fail "the package holds build tools or tests: $(echo "$contents" | grep -E 'ztv-icons|_tests|Test$|bench')"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/ztv.desktop"
grep -qx 'Exec=ZTV' "$entry" || fail "the desktop entry does not start ZTV"
grep -qx 'Icon=ztv' "$entry" || fail "the desktop entry does not name the icon ztv"
grep -qx 'Name=Управление ZTV' "$entry" || fail "the desktop entry has no Russian name"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the desktop entry is not valid"
else
  echo "package_test: desktop-file-validate missing (scripts/setup.sh test installs it); not validated"
fi
for size in 16 48 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/ztv.png" |
    grep -q "PNG image data, $size x $size," || fail "the ${size}x${size} icon is not a $size-pixel PNG"
done

# ztv-cli's bash completion, as installed: it loads and completes a command.
completion="$root/usr/share/bash-completion/completions/ztv-cli"
completed=$(bash --norc --noprofile -c \
  'source "$1" && COMP_WORDS=(ztv-cli se) && COMP_CWORD=1 && _ztv_cli && echo "${COMPREPLY[*]}"' \
  _ "$completion") || fail "the bash completion does not load"
[ "$completed" = set-clock ] || fail "the bash completion completes 'se' to '$completed'"

# The installed programs use the system's libraries, not the build's.
for program in ZTV ztv-cli ztv-sim; do
  if readelf -d "$root/usr/bin/$program" | grep -Eq 'RPATH|RUNPATH'; then
    fail "$program keeps a library path: $(readelf -d "$root/usr/bin/$program" | grep -E 'RPATH|RUNPATH')"
  fi
  if ldd "$root/usr/bin/$program" | grep -q 'not found'; then
    fail "$program misses libraries: $(ldd "$root/usr/bin/$program" | grep 'not found')"
  fi
done

# ztv-cli from the unpacked tree.
version=$("$root/usr/bin/ztv-cli" --version)
[ "$version" = "ztv-cli 1.1.0.8" ] || fail "ztv-cli --version says '$version'"
"$root/usr/bin/ztv-sim" --link "$work/port" --quiet --time-limit 60 >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q 'ztv-sim: link ' "$work/sim.out" 2>/dev/null && break
  sleep 0.05
done
[ -e "$work/port" ] || fail "the installed ztv-sim did not start"
banks=$(cd "$work" && XDG_CONFIG_HOME="$work/config" LC_ALL=ru_RU.UTF-8 \
  "$root/usr/bin/ztv-cli" banks --port "$work/port" --quiet)
[ "$banks" = $'0: 20.05.2024\n3: 03.06.2024' ] || fail "ztv-cli banks says '$banks'"
echo "package_test: $(basename "$deb") installs and its ztv-cli lists the simulator's banks"
