#!/usr/bin/env bash
# Packs the Windows programs of a cross build (ZTV.exe, ztv-cli.exe) for
# users: the installer ZTV.msi, made with Debian's wixl (msitools) from
# shell/platform/win/ZTV.wxs, and the portable ZTV-<version>-win64.zip. Both
# carry the licence (LICENSE.txt), the third-party notices and a short read-me.
#
#   scripts/package-windows.sh BUILD_DIR OUT_DIR VERSION
#
# The build target ztv-packages runs it for build-win; the installer's test
# runs it once more with a higher version, to install one over the other.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR OUT_DIR VERSION" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$3
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "$0: version '$version' is not a.b.c.d" >&2; exit 2; }
win=$root/shell/platform/win

# The texts with Cyrillic letters. wixl drops every such string it writes
# into the database's tables (its Codepage attribute does not reach the
# database), so they are set again below once the code page is 1251.
manufacturer="Звенир"
comments="Настройка приборов ZTV"
downgrade="Уже установлена более новая версия ZTV."

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/ZTV-$version-win64
mkdir -p "$folder"
cp "$build/shell/ZTV.exe" "$build/cli/ztv-cli.exe" "$folder/"
# Texts with Windows line ends, for every editor there.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf "$root/LICENSE" "$folder/LICENSE.txt"
crlf "$root/THIRD-PARTY-NOTICES.txt" "$folder/THIRD-PARTY-NOTICES.txt"
crlf "$win/README.txt" "$folder/README.txt"

# The installer is 64-bit (Program Files, not Program Files (x86)) because
# the programs are.
for exe in ZTV.exe ztv-cli.exe; do
  if ! x86_64-w64-mingw32-objdump -f "$folder/$exe" | grep -q 'file format pei-x86-64'; then
    echo "$0: $exe is not a 64-bit Windows program" >&2
    exit 1
  fi
done

# wixl takes file names relative to the source's folder; and it refuses a
# -D value that is not ASCII, so the texts are put into the copy it reads.
sed -e "s/\$(var.Manufacturer)/$manufacturer/g" -e "s/\$(var.Comments)/$comments/g" \
    -e "s/\$(var.Downgrade)/$downgrade/g" "$win/ZTV.wxs" >"$folder/ZTV.wxs"
cp "$win/ZTV.ico" "$folder/"
msi=$out/ZTV.msi
rm -f "$msi"
(cd "$folder" && wixl -a x64 -o "$msi" -D Version="$version" \
   -D ZtvExe=ZTV.exe -D CliExe=ztv-cli.exe -D Icon=ZTV.ico \
   -D License=LICENSE.txt -D Notices=THIRD-PARTY-NOTICES.txt -D ReadMe=README.txt ZTV.wxs) \
  2> >(grep -v "has no property named 'AllowSameVersionUpgrades'" >&2)
rm "$folder/ZTV.wxs" "$folder/ZTV.ico"

# The database's code page, then the Cyrillic texts.
printf '\r\n\r\n1251\t_ForceCodepage\r\n' >"$stage/_ForceCodepage.idt"
(cd "$stage" && msibuild "$msi" -i _ForceCodepage.idt)
sql() { msibuild "$msi" -q "$1"; }
sql "UPDATE Property SET Value = '$manufacturer' WHERE Property = 'Manufacturer'"
sql "UPDATE Property SET Value = '$comments' WHERE Property = 'ARPCOMMENTS'"
sql "UPDATE Shortcut SET Description = '$comments' WHERE Shortcut = 'ZtvStartMenu'"
sql "UPDATE LaunchCondition SET Description = '$downgrade' WHERE Condition = 'NOT WIX_DOWNGRADE_DETECTED'"
# Windows Installer compares the first three parts of a version only, and
# ZTV counts its builds in the fourth: the installed product of the same
# 1.1.0 is replaced too (what WiX's AllowSameVersionUpgrades does, which
# wixl does not know): msidbUpgradeAttributesMigrateFeatures (1) +
# msidbUpgradeAttributesVersionMaxInclusive (512).
# (Attributes is part of the row's key: the row is made again.)
upgrade_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print $2 }')
sql "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'"
sql "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')"

# The program folder at the end of the installing user's PATH, taken off on
# uninstall (WiX's <Environment Name="PATH" Value="[INSTALLDIR]" Part="last"
# Action="set" System="no" Permanent="no"/>, which wixl does not know): "="
# sets it on install, "-" removes it on uninstall, "[~];" keeps what PATH
# held before it; no "*": the user's variable, not the system's.
printf 'Environment\tName\tValue\tComponent_\r\ns72\tl255\tL255\ts72\r\nEnvironment\tEnvironment\r\nCliOnPath\t=-PATH\t[~];[INSTALLDIR]\tCliExe\r\n' \
  >"$stage/Environment.idt"
(cd "$stage" && msibuild "$msi" -i Environment.idt)
sql "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
sql "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"

# What the installer holds, checked: wixl's silent losses must not return.
property() { msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' -v p="$1" '$1 == p { print $2 }'; }
[ "$(property Manufacturer)" = "$manufacturer" ] || { echo "$0: the installer lost its Manufacturer" >&2; exit 1; }
[ "$(property ProductVersion)" = "$version" ] || { echo "$0: the installer has the wrong version" >&2; exit 1; }
msiinfo export "$msi" Upgrade | tr -d '\r' | grep -q $'\t513\t\tWIX_UPGRADE_DETECTED$' ||
  { echo "$0: the installer's upgrade row is not as set" >&2; exit 1; }
msiinfo export "$msi" Environment | tr -d '\r' | grep -qx $'CliOnPath\t=-PATH\t\\[~\\];\\[INSTALLDIR\\]\tCliExe' ||
  { echo "$0: the installer does not put ztv-cli on PATH" >&2; exit 1; }
[ "$(msiinfo export "$msi" InstallExecuteSequence | tr -d '\r' | grep -cE $'^(Write|Remove)EnvironmentStrings\t')" = 2 ] ||
  { echo "$0: the installer's PATH actions are missing" >&2; exit 1; }

zip=$out/ZTV-$version-win64.zip
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "ZTV-$version-win64")
echo "$msi ($(stat -c %s "$msi") bytes)"
echo "$zip ($(stat -c %s "$zip") bytes)"
