# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

import pytest

from ansible_collections.zephal.storage.plugins.module_utils import autocli


@pytest.mark.parametrize('entry, ip_mask, network', [
    ('10.20.40.5/24', True, '10.20.40.0/24'),
    ('10.20.40.0/24', True, '10.20.40.0/24'),
    ('fd00:20:30::1/64', True, 'fd00:20:30::/64'),
    ('192.168.1.5', False, '192.168.1.5/32'),
    ('10.0.0.0/255.0.0.0', False, '10.0.0.0/8'),
    ('10.0.0.0/33', False, '10.0.0.0/33'),
    ('host.example/8', False, 'host.example/8'),
])
def test_entries_as_masks_and_networks(entry, ip_mask, network):
    assert autocli.is_ip_mask(entry) == ip_mask
    assert autocli.network_key(entry) == network


def test_rows_become_facts_with_lists_as_lists():
    row = {'Volume Name': 'v', 'Host(s)': '10.0.0.1,10.0.0.2', 'Knxnics': '', 'Read-Only': True, 'Connections': 4}
    assert autocli.fact_row(row) == {'volume_name': 'v', 'hosts': ['10.0.0.1', '10.0.0.2'], 'knxnics': [],
                                     'read_only': True, 'connections': 4}


class Failed(Exception):
    pass


class FakeModule:
    """Answers autocli's calls from a table; fail_json and exit_json end the run as Ansible's do."""

    def __init__(self, answers, check_mode=False):
        self.params = dict(autocli_path='/bin/autocli', autocli_state=None, autocli_host=None)
        self.answers = answers
        self.check_mode = check_mode
        self._diff = False
        self.ran = []

    def run_command(self, argv, **kwargs):
        args = tuple(argv[3:])
        self.ran.append(args)
        answer = self.answers[args]
        return answer.pop(0) if isinstance(answer, list) else answer

    def fail_json(self, **result):
        raise Failed(result)


LIST = ('storage', 'nfs', 'firewall', 'list')
ADD = ('storage', 'nfs', 'firewall', 'add', '--ip-mask', '10.0.0.0/8')


def listed(*entries):
    return 0, json.dumps({'Allowed IPMask': ','.join(entries)}), ''


@pytest.mark.parametrize('after, changed, note', [
    (listed('10.1.0.0/16'), False, None),
    (listed('10.1.0.0/16', '10.0.0.0/8'), True, 'added'),
    ((1, '', 'host gone'), False, 'could not be read again'),
])
def test_a_failed_change_reports_what_the_host_kept(after, changed, note):
    module = FakeModule({LIST: [listed('10.1.0.0/16'), after], ADD: (1, '', 'Rule set is full')})
    cli = autocli.Autocli(module)
    cli.watch(lambda: autocli.rule_set(cli, 'nfs'), lambda before, now: 'added %s' % now)
    with pytest.raises(Failed) as failed:
        cli.change(*ADD)
    result = failed.value.args[0]
    assert result['changed'] is changed and result['rc'] == 1
    assert result['msg'].startswith('Rule set is full')
    assert (note in result['msg']) if note else result['msg'] == 'Rule set is full'


def test_check_mode_runs_no_changing_command_and_already_there_is_no_change():
    module = FakeModule({}, check_mode=True)
    cli = autocli.Autocli(module)
    cli.change(*ADD)
    assert module.ran == [] and cli.changed and cli.commands == [['/bin/autocli', '--formatter', 'json'] + list(ADD)]

    module = FakeModule({ADD: (1, '', "IP/Mask '10.0.0.0/8' already exists")})
    cli = autocli.Autocli(module)
    cli.change(*ADD, already=lambda msg: 'already exists' in msg)
    assert not cli.changed and cli.commands == []
