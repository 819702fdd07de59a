#!/usr/bin/env bash
# The collection as a user runs it: the example playbook over three simulated hosts, every
# documentation example on a demo host, and the firewall on the Linux host in a network
# namespace of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_CALLBACK_PLUGINS="$here/callback_plugins" ANSIBLE_CALLBACKS_ENABLED=record
python=$(command -v python3)
for host in host1 host2 host3 examples; do autocli --state "$work/$host.json" --init-state; done
cat > "$work/hosts.yml" <<END
zephal_hosts:
  hosts:
    host1: {autocli_state: $work/host1.json}
    host2: {autocli_state: $work/host2.json}
    host3: {autocli_state: $work/host3.json}
  vars: {ansible_connection: local, ansible_python_interpreter: "{{ ansible_playbook_python }}"}
END
site=zephal.storage.site
run() { RECORD_FILE="$work/$1.json" ansible-playbook -i "$work/hosts.yml" "$site" "${@:2}"; }

# Check mode predicts the first run exactly; the second run changes nothing.
run check --check --diff
run first --diff
sha256sum "$work"/host?.json > "$work/states"
run check-again --check
run second
sha256sum -c --quiet "$work/states"
"$python" "$here/compare.py" "$work/check.json" "$work/first.json" "$work/check-again.json" "$work/second.json"

# Every example as written, module by module, on one demo host.
"$python" "$here/examples.py" "$work/examples.json" > "$work/examples.yml"
ansible-playbook -i localhost, -c local -e "ansible_python_interpreter=$python" "$work/examples.yml" > "$work/examples.out" ||
    { cat "$work/examples.out"; exit 1; }

# The Linux host's rule sets, in a network namespace of this run's own.
if ! unshare -n true 2>/dev/null; then
    echo "SKIPPED: Linux host firewall: cannot create a network namespace here (needs root)"
elif ! unshare -n nft list ruleset >/dev/null 2>&1; then
    echo "SKIPPED: Linux host firewall: nftables does not answer in a network namespace"
else
    AUTOCLI_LINUX_DIR="$work/linux" unshare -n ansible-playbook -i localhost, -c local -e "ansible_python_interpreter=$python" "$here/linux.yml" \
        > "$work/linux.out" || { cat "$work/linux.out"; exit 1; }
fi
