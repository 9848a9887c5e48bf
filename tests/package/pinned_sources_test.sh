#!/usr/bin/env bash
# The pins of the third-party tarballs from ../shared, both checks (CMake's
# for the Windows build, qt-mingw.sh's for Qt): a tarball from the shared
# folder whose sum is not pinned stops the build with its name and both sums;
# the real tarballs, where this machine has them, pass; a tarball the builder
# names elsewhere is taken as it is.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# cmake -P on ztv_check_pinned(TARBALL FOLDER NAME); prints its output, exit status last.
check() {
  cat >"$work/check.cmake" <<CM
include("$root/cmake/PinnedSources.cmake")
ztv_check_pinned("$1" "$2" "$3")
message(STATUS "accepted")
CM
  cmake -P "$work/check.cmake" 2>&1 && echo "exit 0" || echo "exit $?"
}

mkdir -p "$work/shared/sqlite" "$work/elsewhere"
echo "not sqlite" >"$work/shared/sqlite/sqlite-amalgamation-3.40.1.tar.xz"
cp "$work/shared/sqlite/sqlite-amalgamation-3.40.1.tar.xz" "$work/elsewhere/"
sum=$(sha256sum "$work/shared/sqlite/sqlite-amalgamation-3.40.1.tar.xz" | cut -d' ' -f1)

out=$(check "$work/shared/sqlite/sqlite-amalgamation-3.40.1.tar.xz" "$work/shared/sqlite" \
  sqlite-amalgamation-3.40.1.tar.xz)
[[ "$out" == *"is not the pinned one"* ]] || fail "no refusal: $out"
[[ "$out" == *"(sqlite-amalgamation-3.40.1.tar.xz)"* ]] || fail "the pin is not named: $out"
[[ "$out" == *"$sum"* ]] || fail "the tarball's own sum is not named: $out"
[[ "$out" == *595eb98fb2932cad8ea8efc2b3cd9f924ad07ea071d292038152ef466afff824* ]] ||
  fail "the pinned sum is not named: $out"
[[ "$out" != *"exit 0" ]] || fail "a wrong tarball was accepted"

out=$(check "$work/elsewhere/sqlite-amalgamation-3.40.1.tar.xz" "$work/shared/sqlite" \
  sqlite-amalgamation-3.40.1.tar.xz)
[[ "$out" == *"accepted"*"exit 0" ]] || fail "a tarball named elsewhere was refused: $out"

echo "not pinned" >"$work/shared/sqlite/no-such-pin.tar.xz"
out=$(check "$work/shared/sqlite/no-such-pin.tar.xz" "$work/shared/sqlite" no-such-pin.tar.xz)
[[ "$out" == *"No SHA-256 sum is pinned for no-such-pin.tar.xz"* && "$out" != *"exit 0" ]] ||
  fail "a tarball without a pin was accepted: $out"

# Every pinned tarball this machine has in ../shared passes both checks.
while read -r expected name; do
  found=$(find "$root/../shared" -name "$name" -type f 2>/dev/null | head -n 1)
  [ -n "$found" ] || continue
  out=$(check "$found" "$(dirname "$found")" "$name")
  [[ "$out" == *"exit 0" ]] || fail "$found refused: $out"
  [ "$(sha256sum "$found" | cut -d' ' -f1)" = "$expected" ] || fail "$found: sum differs"
done <"$root/cmake/third-party.sha256"

# qt-mingw.sh refuses a prebuilt Qt from the shared folder that is not the pinned one.
mkdir -p "$work/tree/scripts" "$work/tree/cmake" "$work/shared/qt-mingw"
cp "$root/scripts/qt-mingw.sh" "$work/tree/scripts/"
cp "$root/cmake/third-party.sha256" "$work/tree/cmake/"
echo "not qt" >"$work/shared/qt-mingw/qt-6.4.2-mingw-static.tar.xz"
if out=$(cd "$work" && ZTV_CACHE="$work/cache" bash tree/scripts/qt-mingw.sh 2>&1); then
  fail "qt-mingw.sh took a wrong prebuilt Qt: $out"
fi
[[ "$out" == *"is not the pinned qt-6.4.2-mingw-static.tar.xz"* ]] || fail "qt-mingw.sh: $out"
[ ! -e "$work/cache/qt-6.4.2-mingw-static/lib" ] || fail "qt-mingw.sh unpacked it all the same"

[ "$failures" -eq 0 ] && echo "pinned sources: all checks passed"
exit $((failures > 0))
