#!/usr/bin/env bash
# Readers never wait: while another process holds the state's lock, help, the command list,
# completion, usage errors, dry runs and read-only commands answer at once and create
# nothing; a change waits for the lock as AUTOCLI_LOCK_TIMEOUT says. Then many writers and
# readers at once: every change arrives. Usage: readers-never-wait.sh AUTOCLI
set -u
autocli=$1
scratch=$(mktemp -d)
holder=
trap '[[ -n $holder ]] && kill "$holder" 2>/dev/null; rm -rf -- "$scratch"' EXIT
unset AUTOCLI_HOST AUTOCLI_JOURNAL
mkdir "$scratch/state"
export HOME=$scratch XDG_STATE_HOME=$scratch/xdg AUTOCLI_STATE=$scratch/state/host.json
"$autocli" --init-state >/dev/null || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The holder becomes the sleep itself, so that killing it frees the lock.
bash -c 'exec 9>>"$1" && flock 9 && exec sleep 600' _ "$AUTOCLI_STATE.lock" &
holder=$!
while flock -n "$AUTOCLI_STATE.lock" true; do sleep 0.05; done # until the holder has it
before=$(ls -A "$scratch/state")
# Each run: expected exit status, then the arguments.
while read -r expected args; do
    # shellcheck disable=SC2086 # the words of each run are split on purpose
    AUTOCLI_LOCK_TIMEOUT=600 timeout 20 "$autocli" $args >/dev/null 2>"$scratch/err"
    code=$?
    ((code == expected)) || fail "autocli $args: exit $code, expected $expected: $(cat "$scratch/err")"
    [[ $(ls -A "$scratch/state") == "$before" ]] || fail "autocli $args created: $(ls -A "$scratch/state")"
done <<'EOF'
0 --help
0 storage nfs --help
0 --list-commands
0 --completion bash
0 --list-values volume-label
2 storage filesystem list --bogus
0 storage filesystem list
0 storage nfs firewall list
0 --dry-run storage filesystem unmount -a
0 storage filesystem unmount -a --dry-run
EOF
# A change waits as long as it is told, then says why; a time-out that is no number is the
# user's mistake.
err=$(AUTOCLI_LOCK_TIMEOUT=0.5 "$autocli" storage filesystem unmount -a 2>&1)
code=$?
expected="Host state file '$AUTOCLI_STATE' is in use by another process (waited 0.5 seconds for lock file '$AUTOCLI_STATE.lock')"
[[ $code -eq 3 && $err == "$expected" ]] || fail "blocked change: exit $code: $err"
for bad in abc -1; do
    AUTOCLI_LOCK_TIMEOUT=$bad "$autocli" storage filesystem unmount -a >/dev/null 2>&1
    code=$?
    ((code == 2)) || fail "AUTOCLI_LOCK_TIMEOUT=$bad: exit $code, expected 2"
done
# A change that waited reads the state again under the lock, and its command line with it:
# here the switch that declares --connections went off meanwhile.
echo '{"features": {"103": true}}' >"$scratch/on.json"
echo '{"features": {"103": false}}' >"$scratch/off.json"
cp "$scratch/on.json" "$AUTOCLI_STATE"
AUTOCLI_LOCK_TIMEOUT=60 "$autocli" storage nfs add -H h -s /s -v late --connections 2 >/dev/null 2>"$scratch/late" &
late=$!
sleep 1
mv "$scratch/off.json" "$AUTOCLI_STATE"
kill "$holder"
wait "$holder" 2>/dev/null
holder=
wait "$late"
code=$?
[[ $code -eq 2 && $(cat "$scratch/late") == "Unknown parameter '--connections'"* ]] ||
    fail "change after the switches changed: exit $code: $(cat "$scratch/late")"

# 50 writers, each adding its own rule, with readers among them: nothing is lost.
pids=()
for i in $(seq 1 50); do
    AUTOCLI_LOCK_TIMEOUT=120 "$autocli" storage nfs firewall add -F "10.9.$i.0/24" >/dev/null 2>&1 &
    pids+=($!)
    if ((i % 5 == 0)); then
        "$autocli" storage nfs firewall list >/dev/null 2>&1 &
        pids+=($!)
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || fail "process $pid failed"
done
added=$("$autocli" storage nfs firewall list | tr ',' '\n' | grep -c '10\.9\.')
((added == 50)) || fail "after 50 writers the ruleset holds $added of their rules"
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo ok
