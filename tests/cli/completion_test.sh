#!/usr/bin/env bash
# ztv-cli's bash completion: the script loads in a plain bash (without the
# bash-completion package) and completes commands, options, option values,
# files and serial devices.
#
#   completion_test.sh SCRIPT
set -uo pipefail
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/ztv-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# The words offered for a command line ending where the cursor stands; the
# line is split as bash splits it (at blanks, and around "=").
offered() {
  (
    cd "$work" || exit 1
    # shellcheck disable=SC1090
    source "$script" || exit 1
    local line=$1
    read -r -a COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    _ztv_cli ztv-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
  )
}

expect() {
  local line=$1 want=$2 got
  got=$(offered "$line")
  if [[ $got != "$want" ]]; then
    echo "'$line': offered '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
}

bash -n "$script" || { echo "the script does not parse" >&2; exit 1; }
registered=$(bash --norc --noprofile -c "source '$script' && complete -p ztv-cli")
[[ $registered == "complete -F _ztv_cli ztv-cli" ]] || {
  echo "ztv-cli is not completed by _ztv_cli: '$registered'" >&2
  failures=$((failures + 1))
}

touch "$work/bank0.csv" "$work/notes.txt"
mkdir "$work/out"

expect "ztv-cli ex" "export "
expect "ztv-cli s" "set-clock "
expect "ztv-cli " "archive banks export log ports read set-clock "
expect "ztv-cli --fast b" "banks "
expect "ztv-cli --port /dev/x r" "read "
expect "ztv-cli --port-wait 5 b" "banks "
expect "ztv-cli log --port-" "--port-wait "
expect "ztv-cli export --fo" "--force --format "
expect "ztv-cli export --g" "--give-up-after "
expect "ztv-cli log --i" "--interval "
expect "ztv-cli set-clock --t" "--time "
expect "ztv-cli ports --" "--help --json --quiet "
expect "ztv-cli export --format " "csv json xlsx "
expect "ztv-cli export --format=j" "json "
expect "ztv-cli export 3 --format x" "xlsx "
expect "ztv-cli export " "0 1 2 3 4 5 6 7 8 9 "
expect "ztv-cli export -o b" "bank0.csv "
expect "ztv-cli export -o " "- bank0.csv notes.txt out "
expect "ztv-cli log --output n" "notes.txt "
expect "ztv-cli export --all -o " "out "
expect "ztv-cli export --interval " ""
expect "ztv-cli frobnicate --" ""
expect "ztv-cli archive " "check export import init-server list "
expect "ztv-cli archive --archive x.sqlite e" "export "
expect "ztv-cli archive export --f" "--force --format --from "
expect "ztv-cli archive import " "bank0.csv notes.txt out "
expect "ztv-cli archive import n" "notes.txt "
expect "ztv-cli archive import notes.txt --a" "--address --archive "
expect "ztv-cli archive --archive n" "notes.txt "
expect "ztv-cli read --no" "--no-archive "
expect "ztv-cli log --arc" "--archive "

# The serial devices this machine has, by the three patterns.
devices=""
for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
  [[ -e $device ]] && devices+="$device"$'\n'
done
expect "ztv-cli banks --port " "$(printf '%s' "$devices" | sort | tr '\n' ' ')"
expect "ztv-cli banks --port /dev/nonexistent" ""

[[ $failures -eq 0 ]] || { echo "$failures completion(s) wrong" >&2; exit 1; }
echo "ztv-cli's completion loads and completes"
