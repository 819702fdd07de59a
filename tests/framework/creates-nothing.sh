#!/usr/bin/env bash
# Runs that change nothing (the command list, completion scripts, the manual page, the value
# look-up of completion, help, usage errors, reads, dry runs) create no file and no folder on
# the default state: only a change writes the demo host. Usage: creates-nothing.sh AUTOCLI
set -u
autocli=$1
scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
unset AUTOCLI_STATE AUTOCLI_HOST AUTOCLI_JOURNAL
export HOME=$scratch/home XDG_STATE_HOME=$scratch/state
mkdir "$HOME"
failures=0
# Each run: expected exit status, then the arguments.
while read -r expected run; do
    # shellcheck disable=SC2086 # the words of each run are split on purpose
    "$autocli" $run >/dev/null 2>"$scratch/err"
    code=$?
    if ((code != expected)); then
        echo "FAIL autocli $run: exit $code, expected $expected: $(cat "$scratch/err")"
        failures=$((failures + 1))
    fi
    left=$(find "$HOME" "$XDG_STATE_HOME" -mindepth 1 2>/dev/null)
    if [[ -n $left || -e $XDG_STATE_HOME ]]; then
        printf 'FAIL autocli %s created:\n%s\n' "$run" "$(find "$XDG_STATE_HOME" "$HOME" 2>/dev/null)"
        failures=$((failures + 1))
        rm -rf -- "$XDG_STATE_HOME" && mkdir -p "$HOME"
    fi
done <<'EOF'
0 --list-commands
0 --completion bash
0 --completion zsh
0 --list-values volume-label
0 --man-page
0 --help
0 --version
2 storage filesystem nope
0 storage filesystem list
0 --dump-state
2 storage filesystem list --formatter
0 --dry-run storage filesystem unmount -a
EOF
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo ok
