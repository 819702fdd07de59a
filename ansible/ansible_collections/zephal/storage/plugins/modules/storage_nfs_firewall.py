#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: storage_nfs_firewall
short_description: Keep entries of the NFS client rule set of a Zephal host
description:
  - Adds or removes IP/Mask entries of the NFS v3 (C(nfsClient)) or NFS v4.1 (C(nfs41Client))
    client rule set by running C(autocli storage nfs firewall ...) or
    C(autocli storage nfs41 firewall ...) on the managed host.
extends_documentation_fragment:
  - zephal.storage.autocli
  - zephal.storage.changes
options:
  version:
    description:
      - Which rule set, the NFS v3 one or the NFS v4.1 one.
    type: str
    choices: ['3', '4.1']
    default: '3'
  entries:
    description:
      - IP/Mask entries, an address with a prefix length (C(10.0.0.0/8), C(192.168.1.5/32), C(fd00::/8)).
        A bare address is refused, as the host refuses it; write a single address as C(/32) or C(/128).
    type: list
    elements: str
    required: true
  state:
    description:
      - C(present) adds the entries that are missing.
      - C(absent) removes the given entries that are there.
      - C(exact) makes the rule set hold the given entries and no others (removals first).
        The host keeps entries in the order they were added; the order is not compared.
    type: str
    choices: [present, absent, exact]
    default: present
notes:
  - Entries are compared as the back end keeps them. The simulated host keeps each entry as its
    text, so C(10.20.40.5/24) and C(10.20.40.0/24) are two entries there. Any other back end (the
    Linux host) keeps networks, so there both are the network C(10.20.40.0/24) and count as one
    entry, whichever of the two forms the host lists.
  - An entry the host answers "already exists" for is taken as present, with no change.
'''

EXAMPLES = r'''
- name: The storage network may reach NFS servers
  zephal.storage.storage_nfs_firewall:
    entries: [10.20.30.0/24]

- name: Only these may, for NFS v4.1
  zephal.storage.storage_nfs_firewall:
    version: '4.1'
    entries: [10.20.30.41/32, 10.20.30.42/32]
    state: exact

- name: The old lab network may not
  zephal.storage.storage_nfs_firewall:
    entries: [192.168.0.0/16]
    state: absent
'''

RETURN = r'''
entries:
  description: The rule set after the task; in check mode, what it would be.
  returned: always
  type: list
  elements: str
  sample: [10.20.30.0/24, 'fd00:20:30::/64']
added:
  description: Entries added (or that would be, in check mode).
  returned: always
  type: list
  elements: str
removed:
  description: Entries removed (or that would be, in check mode).
  returned: always
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zephal.storage.plugins.module_utils.autocli import (
    Autocli, argument_spec, back_end, check_list_entries, is_ip_mask, network_key, rule_set)

NAMESPACES = {'3': 'nfs', '4.1': 'nfs41'}


def plan(before, wanted, state, key):
    """The entries to remove (as the host lists them) and to add (as given), in that order."""
    listed = set(key(e) for e in before)
    wanted_keys = set(key(e) for e in wanted)
    if state == 'absent':
        return [e for e in before if key(e) in wanted_keys], []
    to_add, seen = [], set(listed)
    for entry in wanted:
        if key(entry) not in seen:
            seen.add(key(entry))
            to_add.append(entry)
    to_remove = [e for e in before if key(e) not in wanted_keys] if state == 'exact' else []
    return to_remove, to_add


def left_behind(before, after):
    added = [e for e in after if e not in before]
    removed = [e for e in before if e not in after]
    return 'the rule set was changed all the same: added %s, removed %s' % (added or 'none', removed or 'none')


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            version=dict(type='str', choices=['3', '4.1'], default='3'),
            entries=dict(type='list', elements='str', required=True),
            state=dict(type='str', choices=['present', 'absent', 'exact'], default='present'),
        ),
        supports_check_mode=True,
    )
    params = module.params
    state = params['state']
    check_list_entries(module, 'entries', params['entries'])
    if state != 'absent':
        bare = [e for e in params['entries'] if not is_ip_mask(e)]
        if bare:
            module.fail_json(msg='Only IP/Mask entries can be added (an address with /prefix): %s' % ', '.join(bare))
    namespace = NAMESPACES[params['version']]
    key = (lambda e: e) if back_end(module) == 'sim' else network_key
    cli = Autocli(module)

    before = cli.watch(lambda: rule_set(cli, namespace), left_behind)
    to_remove, to_add = plan(before, params['entries'], state, key)
    for entry in to_remove:
        cli.change('storage', namespace, 'firewall', 'remove', '--ip-mask', entry)
    added = []
    for entry in to_add:
        # Another writer may have added it since it was read: already there is as wanted.
        cli.change('storage', namespace, 'firewall', 'add', '--ip-mask', entry,
                   already=lambda msg: 'already exists' in msg)
        if cli.commands and cli.commands[-1][-1] == entry:
            added.append(entry)

    after = [e for e in before if e not in to_remove] + added
    if cli.changed and not module.check_mode:
        after = rule_set(cli, namespace)
    header = '%s client rule set' % namespace
    cli.exit(dict(before=''.join(e + '\n' for e in before), after=''.join(e + '\n' for e in after),
                  before_header=header, after_header=header),
             entries=after, added=added, removed=to_remove)


if __name__ == '__main__':
    main()
