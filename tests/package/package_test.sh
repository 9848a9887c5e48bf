#!/usr/bin/env bash
# The Debian package of a build: made with cpack, its control file and
# contents checked, lintian's verdict, the copyright file, the changelog and
# the manual pages checked, unpacked into a temporary folder, and the
# installed ztv-cli run from there against the installed ztv-sim, with the
# system's Qt.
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
expected="$expected ./usr/share/doc/ztv/copyright ./usr/share/doc/ztv/changelog.gz"
for program in ZTV ztv-cli ztv-sim; do
  expected="$expected ./usr/share/man/man1/$program.1.gz"
done
for size in 16 24 32 48 64 128 256; do
  expected="$expected ./usr/share/icons/hicolor/${size}x${size}/apps/ztv.png"
done
for path in $expected; do
  echo "$contents" | grep -qx -- "$path" || fail "the package has no $path"
done
if echo "$contents" | grep -Eq 'ztv-icons|_tests|Test$|bench'; then
  fail "the package holds build tools or tests: $(echo "$contents" | grep -E 'ztv-icons|_tests|Test$|bench')"
fi

# lintian: neither errors nor warnings (its informational tags are printed).
command -v lintian >/dev/null || fail "lintian missing (scripts/setup.sh test installs it)"
if ! lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1; then
  grep -v 'root privileges' "$work/lintian.txt" >&2
  fail "lintian reports errors or warnings, or could not check the package"
fi
grep -E '^[A-Z]: ' "$work/lintian.txt" | sed 's/^/lintian: /' || true

root="$work/root"
dpkg-deb -x "$deb" "$root"
doc="$root/usr/share/doc/ztv"

# The changelog: Debian's format, its newest entry the package's version,
# signed by the package's maintainer.
version=$(field Version)
maintainer=$(field Maintainer)
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = ztv ] ||
  fail "the changelog is not the package ztv's"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is '$(dpkg-parsechangelog -l "$work/changelog" -S Version)', not $version"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] ||
  fail "the changelog is signed by '$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)', not the maintainer '$maintainer'"

# The copyright file: machine-readable, our files under GPL-3 (version 3
# only), every licence named in a Files paragraph given in a paragraph of
# its own, and the maintainer as the contact.
copyright="$doc/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx "Upstream-Contact: $maintainer" "$copyright" || fail "the copyright file's contact is not '$maintainer'"
licences=$(awk '
  /^$/ { files = 0; next }
  /^Files:/ { files = 1 }
  /^License:/ { name = $2; if (files) used[name] = 1; else if (NF == 2) { text[name] = 0; last = name }; next }
  /^ / && last != "" { text[last]++ ; next }
  { last = "" }
  END { for (n in used) if (!(n in text) || text[n] == 0) print "missing", n
        for (n in used) print "used", n }' "$copyright")
grep -q '^missing' <<<"$licences" && fail "the copyright file has no text for: $(echo "$licences" | sed -n 's/^missing //p')"
[ "$(echo "$licences" | sed -n 's/^used //p')" = GPL-3 ] || fail "the copyright file's licences are '$licences', not GPL-3"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point to /usr/share/common-licenses/GPL-3"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no paragraph for every file (Files: *)"

# The manual pages: each renders without a warning, with its name and what
# it is on the NAME line and the package's version in the footer.
page_text() {
  LC_ALL=C.UTF-8 MANWIDTH=250 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$1.1.gz" 2>"$work/man.err"
}
for program in ZTV ztv-cli ztv-sim; do
  text=$(page_text "$program")
  [ -s "$work/man.err" ] && fail "the manual page of $program has roff warnings: $(cat "$work/man.err")"
  grep -Eq "^ +$program - [a-z]" <<<"$text" || fail "the manual page of $program has no NAME line '$program - ...'"
  grep -q "^ZTV $version " <<<"$text" || fail "the manual page of $program does not give the version $version"
done

# ztv-cli's and ztv-sim's pages name every command, option and fault kind
# that the programs' own help names (a new option needs its line there).
cli="$root/usr/bin/ztv-cli"
commands=$("$cli" --help | awk '/^Команды:/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ "$(echo "$commands" | wc -l)" -ge 6 ] || fail "ztv-cli --help lists the commands '$commands'"
cli_help=$("$cli" --help; for command in $commands; do "$cli" "$command" --help; done)
cli_page=$(page_text ztv-cli)
for command in $commands; do
  grep -Eq "^ +$command( |$)" <<<"$cli_page" || fail "the manual page of ztv-cli has no item for the command $command"
done
sim_help=$("$root/usr/bin/ztv-sim" --help)
sim_page=$(page_text ztv-sim)
check_options() {  # PROGRAM HELP PAGE
  local option
  for option in $(echo "$2" | grep -oE -- '(^|[^a-z-])--[a-z][a-z-]+' | grep -oE -- '--[a-z-]+' | sort -u) \
                $(echo "$2" | grep -oE -- '(^| )-[a-z], --[a-z-]+' | sed 's/^ //; s/ /_/' | sort -u); do
    option=${option/_/ }
    grep -qF -- "$option" <<<"$3" || fail "the manual page of $1 does not name $option, which its --help names"
  done
}
check_options ztv-cli "$cli_help" "$cli_page"
check_options ztv-sim "$sim_help" "$sim_page"
kinds=$({ "$root/usr/bin/ztv-sim" --fault nonsense 2>&1 || true; } | sed -n 's/.*(one of: \(.*\))$/\1/p' | tr -d ,)
[ -n "$kinds" ] || fail "ztv-sim does not list its fault kinds"
for kind in $kinds; do
  grep -qF -- "$kind" <<<"$sim_page" || fail "the manual page of ztv-sim does not name the fault kind $kind"
done

# The desktop entry and the icons.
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
said=$("$root/usr/bin/ztv-cli" --version)
[ "$said" = "ztv-cli 1.1.0.8" ] || fail "ztv-cli --version says '$said'"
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
