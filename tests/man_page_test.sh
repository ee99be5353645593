#!/usr/bin/env bash
# text2wav(1) renders without a warning, has its sections, and holds every
# command that `text2wav --help` lists with every option that command's own
# help names, so the page cannot fall behind the program.
# Usage: man_page_test.sh TEXT2WAV PAGE
set -euo pipefail
text2wav=$1
page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt"
if [ -s "$work/warnings.txt" ]; then
    echo "man --warnings -l $page warns:"
    cat "$work/warnings.txt"
    exit 1
fi
failures=0
for section in NAME SYNOPSIS DESCRIPTION COMMANDS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" "$work/page.txt" || { echo "no section $section"; failures=$((failures + 1)); }
done

commands=$("$text2wav" --help | sed -n 's/^\(Usage:\)\{0,1\} *text2wav \([a-z][a-z0-9-]*\).*/\2/p' | sort -u)
[ -n "$commands" ] || { echo "text2wav --help lists no command"; exit 1; }
# The page's text with roff's minus signs and hyphens as plain dashes.
sed 's/\xe2\x88\x92/-/g; s/\xe2\x80\x90/-/g' "$work/page.txt" >"$work/plain.txt"
for command in $commands; do
    if ! grep -q "^   text2wav $command\( \|\$\)" "$work/plain.txt"; then
        echo "the page has no section for text2wav $command"
        failures=$((failures + 1))
    fi
    for option in $("$text2wav" "$command" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        grep -q -- "$option" "$work/plain.txt" || { echo "the page lacks $command $option"; failures=$((failures + 1)); }
    done
done
echo "commands on the page: $(echo $commands)"
[ "$failures" -eq 0 ]
