#!/usr/bin/env bash
# The bash completion of text2wav, driven as bash drives it on Tab, with the
# program as built first on PATH.
# Usage: completion_test.sh TEXT2WAV COMPLETION_FILE BASH_COMPLETION
set -uo pipefail
PATH="$(dirname "$1"):$PATH"
completion=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC1090
source "$3"
# shellcheck disable=SC1090
source "$completion"
cd "$work"
mkdir pictures
touch a.svg b.wav c.flac

# The words bash offers for LINE, the cursor at its end, sorted, one line.
offered() {
    local line=$1
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _text2wav text2wav "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
expect() {  # line, words expected
    local got
    got=$(offered "$1")
    if [ "$got" != "$2" ]; then
        echo "text2wav completion of '$1': got '$got', expected '$2'"
        failures=$((failures + 1))
    fi
}
commands=$(text2wav --help | sed -n 's/^\(Usage:\)\{0,1\} *text2wav \([a-z][a-z0-9-]*\).*/\2/p' | sort -u | tr '\n' ' ')
expect "text2wav " "${commands% }"
expect "text2wav rec" "receive"
expect "text2wav --v" "--version"
expect "text2wav inspect --s" "--svg"
expect "text2wav inspect --" "--help --json --svg"
expect "text2wav decode --r" "--raw"
expect "text2wav inspect --svg " "a.svg pictures"
expect "text2wav inspect --svg out.svg " "a.svg b.wav c.flac pictures"
expect "text2wav receive --json " "a.svg b.wav c.flac pictures"
expect "text2wav receive --" "--help --jobs --json"
expect "text2wav receive --jobs " ""
expect "text2wav receive --jobs 4 b.wav " "a.svg b.wav c.flac pictures"
expect "text2wav decode " "b.wav pictures"
expect "text2wav decode b.wav " ""
expect "text2wav encode " ""
expect "text2wav encode hello " "b.wav pictures"
expect "text2wav encode -- -5 " "b.wav pictures"
expect "text2wav encode -- --" ""
expect "text2wav listen --count " ""
# Device names come from `text2wav devices`: here ALSA's, from a private
# configuration with one output and one input, and no server to answer.
if text2wav devices --help >/dev/null 2>&1; then
    cat >"$work/asound.conf" <<'EOF'
defaults.namehint.showall on
pcm.speaker { type asym playback.pcm { type null } hint.description "a speaker" }
pcm.mic { type asym capture.pcm { type null } hint.description "a microphone" }
EOF
    export ALSA_CONFIG_PATH="$work/asound.conf" PULSE_SERVER=unix:/nonexistent/text2wav/native
    expect "text2wav play --device " "speaker"
    expect "text2wav listen --json --device " "mic"
    expect "text2wav listen --backend alsa --device m" "mic"
    expect "text2wav play --backend=alsa --device " "speaker"
    expect "text2wav play --backend pulse --device " ""
    expect "text2wav play --backend " "alsa pulse"
    expect "text2wav devices --" "--backend --help --json"
    expect "text2wav listen --backend alsa --" "--backend --count --device --help --json --seconds"
fi
[ "$failures" -eq 0 ] && echo "completion test: passed"
[ "$failures" -eq 0 ]
