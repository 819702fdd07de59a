#!/usr/bin/env bash
# The collection as a user runs it: the example playbook over three simulated hosts, every
# documentation example on a demo host, and the firewall on the Linux host in a network
# namespace of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ANSIBLE_STDOUT_CALLBACK=json ANSIBLE_CALLBACKS_ENABLED='' ANSIBLE_FORCE_COLOR=0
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
site=$here/../../../../playbooks/site.yml
run() { ansible-playbook -i "$work/hosts.yml" "$@"; }

# Check mode predicts the first run exactly; the second run changes nothing.
run "$site" --check --diff > "$work/check.json"
run "$site" --diff > "$work/first.json"
sha256sum "$work"/host?.json > "$work/states"
run "$site" --check > "$work/check-again.json"
run "$site" > "$work/second.json"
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
