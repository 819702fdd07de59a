"""Prints a playbook (JSON) that runs every module's EXAMPLES, as written, against the demo host
state file given, one play per module; the examples of storage_facts follow the others."""

import json
import os
import sys

import yaml

MODULES = ['storage_nfs', 'storage_nfs_firewall', 'storage_mount', 'storage_facts']
folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'plugins', 'modules')
plays = []
for name in MODULES:
    namespace = {}
    with open(os.path.join(folder, name + '.py')) as f:
        source = f.read()
    exec(source[:source.index('\nfrom ansible')], namespace)  # the documentation strings only
    plays.append({'name': 'Examples of ' + name, 'hosts': 'all', 'gather_facts': False,
                  'module_defaults': {'group/zephal.storage.storage': {'autocli_state': sys.argv[1]}},
                  'tasks': yaml.safe_load(namespace['EXAMPLES'])})
print(json.dumps(plays))
