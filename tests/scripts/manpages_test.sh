#!/usr/bin/env bash
# Both manual pages format without a warning from groff (-wall); the English one is ASCII, so
# it reads whole in any locale; the Chinese one, as man shows it, has no space after a
# full-width punctuation mark and no line that starts with one (a source line break inside a
# Chinese sentence becomes such a space).
#   manpages_test.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1
command -v groff >/dev/null || { echo "groff is missing: ./scripts/setup.sh --tests"; exit 1; }
english=$source_dir/doc/tarnwick.1 chinese=$source_dir/doc/zh_CN/tarnwick.1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for page in "$english" "$chinese"; do
  # -k: the page's UTF-8 through preconv, as man does.
  warnings=$(groff -k -man -Tutf8 -wall "$page" 2>&1 >/dev/null) || fail "groff failed on $page"
  [ -z "$warnings" ] || fail "groff -wall warns on $page: $warnings"
done
LC_ALL=C grep -n '[^[:print:][:space:]]' "$english" && fail "$english is not ASCII"

# Wide enough that a line break seldom hides a space; narrow enough to break every paragraph.
rendered=$(groff -k -man -Tutf8 -rLL=78n -P-cbou "$chinese" 2>/dev/null)
marks='，。；：、！？）」』】》”'
spaced=$(printf '%s\n' "$rendered" | grep -nE "[$marks] +[^ ]" || true)
[ -z "$spaced" ] || fail "a space after full-width punctuation in the Chinese page:"$'\n'"$spaced"
leading=$(printf '%s\n' "$rendered" | grep -nE "^ *[$marks]" || true)
[ -z "$leading" ] || fail "a line of the Chinese page starts with full-width punctuation:"$'\n'"$leading"
((failures == 0))
