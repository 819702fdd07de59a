"""Prints a playbook (JSON) that runs every module's EXAMPLES, as written, against the demo host
state file given, one play per module; the examples of storage_facts follow the others."""

import json
import subprocess
import sys

import yaml

MODULES = ['storage_nfs', 'storage_nfs_firewall', 'storage_mount', 'storage_facts']
plays = []
for name in MODULES:
    documented = json.loads(subprocess.run(['ansible-doc', '--json', 'zephal.storage.' + name], check=True,
                                           capture_output=True, text=True).stdout)
    plays.append({'name': 'Examples of ' + name, 'hosts': 'all', 'gather_facts': False,
                  'module_defaults': {'group/zephal.storage.storage': {'autocli_state': sys.argv[1]}},
                  'tasks': yaml.safe_load(documented['zephal.storage.' + name]['examples'])})
print(json.dumps(plays))
