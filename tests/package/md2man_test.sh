#!/usr/bin/env bash
# md2man.awk, the converter of the manual pages' sources: each case a source
# and the roff it must give (after the .TH line), and sources it must refuse.
#
#   md2man_test.sh PATH/TO/md2man.awk
set -euo pipefail
converter=$1
failures=0
convert() { awk -v version=9.9 -v date=2026-01-02 -f "$converter"; }

# NAME  SOURCE  EXPECTED (the lines after .TH)
check() {
  local got
  if ! got=$(printf '%b' "$2" | convert 2>&1 | tail -n +2); then
    echo "FAIL $1: the converter refused it: $got"
    failures=$((failures + 1))
  elif [ "$got" != "$(printf '%b' "$3")" ]; then
    printf 'FAIL %s:\n--- expected\n%b\n--- got\n%s\n' "$1" "$3" "$got"
    failures=$((failures + 1))
  fi
}

# NAME  SOURCE  (the converter must fail, naming the line)
refuse() {
  local got
  if got=$(printf '%b' "$2" | convert 2>&1); then
    echo "FAIL $1: accepted"
    failures=$((failures + 1))
  elif [[ "$got" != *"md2man: "* ]]; then
    echo "FAIL $1: no message: $got"
    failures=$((failures + 1))
  fi
}

# A title and a section, and what they give.
head='# ztv-x(1) -- a tool\n## D\n'
name='.SH NAME\nztv\\-x \\- a tool\n.SH "D"\n'

title=$(printf '# ztv-x(1) -- a tool\n' | convert | head -n 1)
[ "$title" = '.TH ZTV-X 1 "2026-01-02" "ZTV 9.9" "ZTV manual"' ] ||
  { echo "FAIL title: $title"; failures=$((failures + 1)); }

check "sections and paragraphs" \
  "$head\n## DESCRIPTION\n\nOne line\nand the next.\n\nA second.\n### Sub\n\nThird." \
  "$name.SH \"DESCRIPTION\"\nOne line\nand the next.\n.PP\nA second.\n.SS \"Sub\"\nThird."
check "code is bold, unhyphenated, with minus signs" \
  "$head\nRun \`ztv-cli --help\` now." \
  "${name}Run \\\\fB\\\\%ztv\\\\-cli \\\\-\\\\-help\\\\fR now."
check "bold and italic; hyphens in prose stay" \
  "$head\nA **bold** and *italic* well-known word." \
  "${name}A \\\\fBbold\\\\fR and \\\\fIitalic\\\\fR well-known word."
check "a leading dot or quote is not a request" \
  "$head\n.xlsx files\n'quoted'" \
  "${name}\\\\&.xlsx files\n\\\\&'quoted'"
check "backslashes are printed" \
  "$head\nC:\\\\\\\\Temp and \\\\fB" \
  "${name}C:\\\\e\\\\eTemp and \\\\efB"
check "items: tags, text, a second paragraph, a second tag" \
  "$head\n* \`-o\` *FILE*\n  The file.\n\n  More.\n* \`a\`\n* \`b\`\n  Both.\n\nAfter." \
  "$name.TP\n\\\\fB\\\\%\\\\-o\\\\fR \\\\fIFILE\\\\fR\nThe file.\n.IP\nMore.\n.TP\n\\\\fB\\\\%a\\\\fR\n.TQ\n\\\\fB\\\\%b\\\\fR\nBoth.\n.PP\nAfter."
check "items apart are two items" \
  "$head\n* \`a\`\n\n* \`b\`\n  B." \
  "$name.TP\n\\\\fB\\\\%a\\\\fR\n.TP\n\\\\fB\\\\%b\\\\fR\nB."
check "a block shown as it is" \
  "$head\n\`\`\`\nztv-sim --link *x*\n.dot\n\`\`\`\nAfter." \
  "$name.RS 4\n.nf\nztv\\\\-sim \\\\-\\\\-link *x*\n\\\\&.dot\n.fi\n.RE\n.PP\nAfter."

refuse "no title line" "## DESCRIPTION\ntext"
refuse "a title without what it is" "# ztv-x(1)\n"
refuse "a title without a section number" "# ztv-x -- a tool\n"
refuse "an unmatched backtick" "$head\nan \`open code span"
refuse "an unmatched asterisk" "$head\nonly /dev/ttyS* here"
refuse "an indented line outside an item" "$head\n  indented"
refuse "an unclosed block" "$head\n\`\`\`\ncode"

if [ "$failures" -gt 0 ]; then
  echo "md2man_test: $failures failed"
  exit 1
fi
echo "md2man_test: every case passed"
