#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Does nothing when everything is already there.
#
#   scripts/setup.sh [build] [test] [demo] [windows] ...
set -euo pipefail

declare -A GROUPS_PACKAGES=(
  # Qt Charts draws the chart window; Debian's qt6-charts-dev does not configure
  # without libqt6opengl6-dev (Qt6Charts needs Qt6OpenGL's CMake package), and
  # Qt SVG writes the chart as SVG. SQLite keeps the local archive of readings;
  # libpq talks to a site's archive on a PostgreSQL server.
  # qt6-translations-l10n: Qt's own texts (dialog buttons) in Russian.
  [build]="qt6-translations-l10n cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libxlsxwriter-dev libgtest-dev libxcb1-dev fonts-dejavu-core libsqlite3-dev libpq-dev"
  # The package test: dpkg-shlibdeps for cpack, the desktop entry validator, file,
  # lintian and man (man-db) to read the manual pages as a user's man does.
  # The chart window's tests build against Qt Charts as the build does.
  # PostgreSQL 15's server: the server archive's tests start a private one of
  # their own (initdb into a temporary folder, as the user postgres); the
  # package may also make and start the machine's own cluster on port 5432,
  # which the tests never use.
  [test]="locales python3-openpyxl dpkg-dev desktop-file-utils file lintian man-db qt6-charts-dev libqt6opengl6-dev qt6-svg-dev postgresql-15"
  # A virtual X server and a window manager: the demo without a display, and
  # the tests on a real desktop (the main window's place; Esc in the progress
  # window, read back through the accessibility bus: D-Bus, AT-SPI).
  [demo]="xvfb xauth xdotool imagemagick openbox dbus-daemon at-spi2-core python3-dbus"
  [fuzz]="clang libclang-rt-14-dev"
  # The Windows cross build and Wine to run it (wine64 alone has no /usr/bin/wine).
  # zlib for libxlsxwriter, built from its source for MinGW (cmake/XlsxWriterMinGW.cmake).
  # The installer ZTV.msi: wixl builds it, msitools' msibuild and msiinfo
  # finish and check it (scripts/package-windows.sh). ZTV.exe carries Qt's
  # Russian texts from qt6-translations-l10n.
  [windows]="qt6-translations-l10n g++-mingw-w64-x86-64-posix wine wine64 fonts-wine libz-mingw-w64-dev wixl msitools"
  # ZTV.exe in a real window under Wine: a virtual X server, a window manager,
  # input, and the clipboard (what a message box copies with Ctrl+C).
  [windesktop]="xvfb xauth xdotool imagemagick openbox xclip"
  # Building the static Qt for MinGW from source (scripts/qt-mingw.sh without the archive).
  [qtsource]="qt6-base-dev-tools ninja-build dpkg-dev xz-utils"
)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build)

wanted=()
for g in "${groups[@]}"; do
  [ -n "${GROUPS_PACKAGES[$g]+x}" ] || { echo "setup.sh: unknown group '$g'" >&2; exit 2; }
  for p in ${GROUPS_PACKAGES[$g]}; do wanted+=("$p"); done
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup.sh: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests check number texts under a locale with a decimal comma.
if [[ " ${groups[*]} " == *" test "* ]] && ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
fi
