#!/usr/bin/env bash
# Writes the manual pages of tcap-host from its own help, so that the two
# never part: tcap-host.1 from `tcap-host --help`, and tcap-host-COMMAND.1
# from `tcap-host COMMAND --help` for every command its usage lists. Each
# page: NAME, SYNOPSIS (the usage lines), DESCRIPTION (the command's text),
# OPTIONS (each "  --name VALUE  help" line), EXIT STATUS, SEE ALSO.
# Pages are gzip'ed without a time stamp: the i386 and amd64 packages ship
# the same bytes.
# Arguments: tcap-host, the output folder (man1/ is made in it), the
# version, and an emulator to run tcap-host with (may be empty).
set -euo pipefail
HOST=$1
OUT=$2/man1
VERSION=$3
read -r -a EMU <<<"${4:-}"
mkdir -p "$OUT"
rm -f "$OUT"/tcap-host*.1.gz

# to_roff NAME SUMMARY SEE_ALSO: the help text on standard input, a page on
# standard output. The help's shapes: usage lines; a command's name in the
# margin before its text; options "  --name VALUE  help" with their
# continuation lines indented further; plain lines; "exit status: ...".
to_roff() {
  awk -v name="$1" -v summary="$2" -v see="$3" -v version="$VERSION" '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); if (s ~ /^[.'\'']/) s = "\\&" s; return s }
    function section(title) { if (current != title) { print ".SH " title; current = title } }
    function text(s) { if (inOption) print ".PP"; inOption = 0; sub(/^ +/, "", s); print esc(s) }
    BEGIN {
      print ".TH " toupper(name) " 1 \"\" \"tcap " version "\" \"tcap manual\""
      print ".SH NAME"; print esc(name) " \\- " esc(summary)
    }
    /^(usage: |       )tcap-host / {
      if (synopsis++) print ".br"; else section("SYNOPSIS")
      sub(/^(usage: |       )/, ""); print ".B " esc($0); next
    }
    /^$/ { if (current != "SYNOPSIS") print ".PP"; inOption = 0; next }
    /^exit status: / { section("EXIT STATUS"); inOption = 0; sub(/^exit status: /, ""); print esc($0); next }
    current == "EXIT STATUS" { print esc($0); next }
    /^[a-z]+  +[^ ]/ {
      section("DESCRIPTION"); print ".PP"; inOption = 0
      command = $1; sub(/^[a-z]+ +/, ""); print ".B " command; print esc($0); next
    }
    /^  --/ {
      section("DESCRIPTION"); inOption = 1
      # The option, and its value when one follows (written in capitals: N, WxH, FILE|-).
      n = split(substr($0, 3), word, / +/); term = word[1]; first = 2
      if (n >= 2 && word[2] ~ /^[A-Z]/) { term = term " " word[2]; first = 3 }
      help = ""; for (i = first; i <= n; i++) help = help (i > first ? " " : "") word[i]
      print ".TP"; print ".B " esc(term); if (help != "") print esc(help); next
    }
    inOption && /^            / { sub(/^ +/, ""); print esc($0); next }
    { section("DESCRIPTION"); text($0) }
    END { print ".SH SEE ALSO"; print see }'
}

run() { "${EMU[@]}" "$HOST" "$@"; }

commands=$(run --help | sed -nE 's/^(usage: |       )tcap-host ([a-z]+) .*/\2/p; s/^(usage: |       )tcap-host ([a-z]+)$/\2/p' | uniq)
see_all=$(for c in $commands; do printf '.BR tcap\\-host\\-%s (1),\n' "$c"; done | sed '$ s/,$//')
run --help | to_roff tcap-host "a sample host for capture plug-ins of the tcap interface" "$see_all" |
  gzip -9n >"$OUT/tcap-host.1.gz"
# A command's summary: its text up to the first full stop, colon, semicolon
# or parenthesis.
summary() {
  awk -v c="$1" '$1 == c && !on { on = 1; sub(/^[a-z]+ +/, ""); s = $0; next }
                 on && /^         [^ ]/ { sub(/^ +/, ""); s = s " " $0; next }
                 on { exit }
                 END { sub(/(\. |: |; | \(|\.$).*/, "", s); print s }'
}
for c in $commands; do
  summary=$(run "$c" --help | summary "$c")
  run "$c" --help | to_roff "tcap-host-$c" "$summary" ".BR tcap\\-host (1)" | gzip -9n >"$OUT/tcap-host-$c.1.gz"
done
