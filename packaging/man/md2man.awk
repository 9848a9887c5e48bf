# A manual page in roff (man macros) from its source in a small subset of
# Markdown. Plain POSIX awk, so the build needs nothing beyond the base system.
#
#   awk -v version=1.1.0.8 -v date=2026-12-17 -f md2man.awk ztv-cli.1.md > ztv-cli.1
#
# The source:
#   # name(1) -- what it is            first line: name, section, the NAME line
#   ## HEADING                         a section
#   ### Heading                        a subsection
#   lines of text                      a paragraph; blank lines separate paragraphs
#   * tag                              an item with a tag (an option, a command),
#     its text, indented by two        its text on the lines below; after a blank
#                                      line, more indented lines are another
#                                      paragraph of the same item; a tag line
#                                      right after a tag line is a second tag
#   ```                                lines between two fences are shown as
#   ...                                they are
#   ```
# In text and tags: `code` is bold and never hyphenated (its hyphens are minus
# signs, as options are typed), **bold** is bold and *word* is italic.

function fail(message) {
  printf "md2man: %s:%d: %s\n", FILENAME, FNR, message > "/dev/stderr"
  failed = 1
  exit 1
}

# Roff's own characters made plain: backslashes, and a dot or quote that
# would make the line a request.
function plain(text) {
  gsub(/\\/, "\\e", text)
  return text
}

function lead(line) {
  if (line ~ /^[.']/) line = "\\&" line
  return line
}

# **bold** and *italic* in a piece of text without code.
function emphasis(text,    out) {
  out = ""
  while (match(text, /\*\*[^*]+\*\*|\*[^* ][^*]*\*/)) {
    out = out substr(text, 1, RSTART - 1)
    if (substr(text, RSTART, 2) == "**")
      out = out "\\fB" substr(text, RSTART + 2, RLENGTH - 4) "\\fR"
    else
      out = out "\\fI" substr(text, RSTART + 1, RLENGTH - 2) "\\fR"
    text = substr(text, RSTART + RLENGTH)
  }
  if (index(text, "*")) fail("an unmatched * (write a literal one in `code`)")
  return out text
}

function inline(text,    n, parts, i, out, code) {
  text = plain(text)
  n = split(text, parts, "`")
  if (n % 2 == 0) fail("an unmatched `")
  out = ""
  for (i = 1; i <= n; i++) {
    if (i % 2 == 0) {
      code = parts[i]
      gsub(/-/, "\\-", code)
      out = out "\\fB\\%" code "\\fR"
    } else {
      out = out emphasis(parts[i])
    }
  }
  return lead(out)
}

# A paragraph's request where one is due: after a blank line, not at the
# start of a section.
function paragraph(request) {
  if (pending && !fresh) print request
  pending = 0
  fresh = 0
}

BEGIN {
  if (version == "" || date == "") {
    print "md2man: give -v version=... -v date=..." > "/dev/stderr"
    failed = 1
    exit 1
  }
  mode = "text"
  pending = 0
}

FNR == 1 {
  if (!match($0, /^# [A-Za-z0-9._-]+\([1-9]\) -- ./)) fail("the first line must be '# name(1) -- what it is'")
  head = substr($0, 3)
  name = substr(head, 1, index(head, "(") - 1)
  section = substr(head, index(head, "(") + 1, 1)
  what = substr(head, index(head, " -- ") + 4)
  printf ".TH %s %s \"%s\" \"ZTV %s\" \"ZTV manual\"\n", toupper(name), section, date, version
  print ".SH NAME"
  gsub(/-/, "\\-", name)
  print name " \\- " plain(what)
  fresh = 1
  next
}

# Whether the line before this one was a tag.
{
  afterTag = lastWasTag
  lastWasTag = 0
}

mode == "code" {
  if ($0 ~ /^```/) {
    print ".fi"
    print ".RE"
    mode = "text"
    pending = 1
    next
  }
  line = plain($0)
  gsub(/-/, "\\-", line)
  print lead(line)
  next
}

/^```/ {
  if (!fresh) print ".PP"
  fresh = 0
  print ".RS 4"
  print ".nf"
  mode = "code"
  pending = 0
  next
}

/^[ \t]*$/ {
  pending = 1
  next
}

/^## / {
  print ".SH \"" plain(substr($0, 4)) "\""
  mode = "text"
  pending = 0
  fresh = 1
  next
}

/^### / {
  print ".SS \"" plain(substr($0, 5)) "\""
  mode = "text"
  pending = 0
  fresh = 1
  next
}

/^\* / {
  # A tag on the line right after a tag: a second tag of the same item.
  print (afterTag ? ".TQ" : ".TP")
  print inline(substr($0, 3))
  mode = "item"
  pending = 0
  fresh = 0
  lastWasTag = 1
  next
}

/^  / {
  if (mode != "item") fail("an indented line outside an item")
  paragraph(".IP")
  sub(/^ +/, "")
  print inline($0)
  next
}

{
  if (mode == "item") pending = 1
  mode = "text"
  paragraph(".PP")
  print inline($0)
}

END {
  if (!failed && mode == "code") fail("a ``` fence is not closed")
}
