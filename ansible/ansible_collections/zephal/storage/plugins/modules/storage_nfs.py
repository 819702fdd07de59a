#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: storage_nfs
short_description: Keep an NFS v3 or v4.1 volume present and mounted, or absent, on a Zephal host
description:
  - Adds and mounts an NFS volume with the given servers, share and settings, or removes it,
    by running C(autocli storage nfs ...) or C(autocli storage nfs41 ...) on the managed host.
  - When a volume of that name exists with other settings, the settings the host can change in
    place (the connections of an NFS v3 volume, through C(autocli storage nfs param set)) are
    changed in place. Any other difference (servers, share, read-only, security, version) fails the
    task with the difference, unless C(replace) is set; then the volume is removed and added again,
    keeping the settings the task does not give.
  - A present volume that is not mounted is mounted.
  - When a changing command fails, the volume is read again; if the host kept anything (for
    example a volume definition that could not be mounted), the task reports C(changed) with the
    failure and its message says what was left behind.
extends_documentation_fragment:
  - zephal.storage.autocli
  - zephal.storage.changes
options:
  name:
    description:
      - The volume name. Volume names are unique across every kind of volume on the host.
    type: str
    required: true
    aliases: [volume_name]
  version:
    description:
      - The NFS protocol version of the volume.
    type: str
    choices: ['3', '4.1']
    default: '3'
  state:
    description:
      - C(present) adds the volume if needed and makes sure it is mounted.
      - C(absent) removes the volume of that name and version if there is one.
    type: str
    choices: [present, absent]
    default: present
  servers:
    description:
      - The NFS servers (host names or addresses). NFS v3 takes exactly one, NFS v4.1 one or more.
      - Required when C(state=present).
      - For NFS v4.1 the servers are addresses of one server and the host mounts from any of them,
        so their order is not compared; a volume listing the same servers in another order has them.
    type: list
    elements: str
  share:
    description:
      - The share on the servers. Required when C(state=present).
    type: str
  read_only:
    description:
      - Whether the volume is mounted read-only.
      - When not given, a new volume is read-write and an existing volume's setting is accepted.
      - The host has no command to change it on an existing volume; a different value needs C(replace).
    type: bool
  connections:
    description:
      - NFS v3 only. The number of RPC connections (1 to 8; the host must offer the setting).
      - When not given, a new volume gets the host's default and an existing volume's number is accepted.
      - Compared with the configured number C(autocli storage nfs param get) shows, and changed in place.
    type: int
  security:
    description:
      - NFS v4.1 only. The security flavour.
      - When not given, a new volume gets the host's default (C(sys)) and an existing volume's
        flavour is accepted.
    type: str
    choices: [sys, krb5, krb5i]
  replace:
    description:
      - When the volume exists with settings that cannot be changed in place (or as the other NFS
        version), remove it and add it again with the given ones instead of failing. Settings the
        task does not give are kept from the removed volume when it has the same version.
    type: bool
    default: false
notes:
  - Servers bound to a named network interface are not handled by this module.
'''

EXAMPLES = r'''
- name: The backup share is mounted on every host
  zephal.storage.storage_nfs:
    name: nfs-backup
    servers: [10.20.30.40]
    share: /exports/backup
    read_only: false

- name: An NFS v4.1 volume over two servers, with Kerberos
  zephal.storage.storage_nfs:
    name: nfs41-krb
    version: '4.1'
    servers: [10.20.30.41, 10.20.30.42]
    share: /exports/vms
    security: krb5

- name: More connections for the ISO volume, changed in place
  zephal.storage.storage_nfs:
    name: nfs-iso
    servers: [10.20.30.40]
    share: /exports/iso
    connections: 4

- name: Move a volume to another share, even though it exists
  zephal.storage.storage_nfs:
    name: nfs-iso
    servers: [10.20.30.40]
    share: /exports/backup
    replace: true

- name: The old volume is gone
  zephal.storage.storage_nfs:
    name: nfs-old
    state: absent
'''

RETURN = r'''
volume:
  description:
    - The volume's settings after the task; in check mode, the settings it would have.
    - Empty when the volume is absent.
  returned: always
  type: dict
  contains:
    name: {description: The volume name., type: str}
    version: {description: "The NFS version, C(3) or C(4.1).", type: str}
    servers: {description: The servers as the host lists them., type: list, elements: str}
    share: {description: The share., type: str}
    read_only: {description: Whether the volume is mounted read-only., type: bool}
    mounted: {description: Whether the volume is mounted., type: bool}
    connections: {description: "NFS v3 only: the configured RPC connections, when the host offers the setting.", type: int}
    security: {description: "NFS v4.1 only: the security flavour.", type: str}
  sample: {name: nfs-backup, version: '3', servers: [10.20.30.40], share: /exports/backup,
           read_only: false, connections: 1, mounted: true}
differences:
  description: Each setting that differed from the wanted one, with its value before and the wanted value.
  returned: when the volume existed with other settings
  type: dict
  sample: {share: {before: /exports/iso, after: /exports/iso-2024}}
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.zephal.storage.plugins.module_utils.autocli import (
    Autocli, argument_spec, check_list_entries, find_volume, split_list)

# Per version: the command namespace and the type filesystem list shows.
VERSIONS = {
    '3': dict(namespace='nfs', type='NFS'),
    '4.1': dict(namespace='nfs41', type='NFS41'),
}
# What autocli can change on an existing volume without removing it.
IN_PLACE = {'connections': '--connections'}
OPTIONAL = ('read_only', 'connections', 'security')


def version_of(volume_type):
    for version, info in VERSIONS.items():
        if info['type'] == volume_type:
            return version
    return None


def read_settings(cli, name, version):
    """The volume's settings from its version's list, or None when the list does not show it."""
    for row in cli.query('storage', VERSIONS[version]['namespace'], 'list') or []:
        if row.get('Volume Name') != name:
            continue
        settings = dict(name=name, version=version, share=row.get('Share'),
                        read_only=row.get('Read-Only'), mounted=row.get('Mounted'))
        if version == '3':
            settings['servers'] = [row['Host']] if row.get('Host') else []
            # The configured number, which param set changes (the list shows the ones in use).
            params = cli.query('storage', 'nfs', 'param', 'get', '--volume-name', name) or []
            connections = params[0].get('Connections') if params else None
            settings['connections'] = connections if connections is not None else row.get('Connections')
        else:
            settings['servers'] = split_list(row.get('Host(s)', ''))
            settings['security'] = row.get('Security')
        return settings
    return None


def read_volume(cli, name):
    """(filesystem list row, version or None, settings or None) of the volume of that name."""
    existing = find_volume(cli, name)
    version = version_of(existing['Type']) if existing else None
    settings = read_settings(cli, name, version) if version else None
    if version and settings is None:
        # The volume list shows it but its version's list does not (hidden volumes).
        cli.fail("NFS volume '%s' exists but its settings cannot be read" % name)
    return existing, version, settings


def wanted_settings(params):
    wanted = dict(name=params['name'], version=params['version'], servers=params['servers'],
                  share=params['share'])
    for key in OPTIONAL:
        if params[key] is not None:
            wanted[key] = params[key]
    return wanted


def same(key, version, current, value):
    if key == 'servers' and version == '4.1':
        # Addresses of one server: the host mounts from whichever answers.
        return sorted(current or []) == sorted(value)
    return current == value


def differences(current, wanted):
    """Settings the user asked for that the volume does not have (mounting is not a setting)."""
    return dict((key, dict(before=current.get(key), after=value)) for key, value in wanted.items()
                if not same(key, wanted['version'], current.get(key), value))


def add_arguments(settings):
    version = settings['version']
    args = ['storage', VERSIONS[version]['namespace'], 'add', '--volume-name', settings['name'],
            '--share', settings['share']]
    if version == '3':
        args += ['--host', settings['servers'][0]]
        if settings.get('connections') is not None:
            args += ['--connections', str(settings['connections'])]
    else:
        for server in settings['servers']:
            args += ['--hosts', server]
        if settings.get('security') is not None:
            args += ['--sec', settings['security']]
    if settings.get('read_only'):
        args.append('--readonly')
    return args


def remove_arguments(name, version):
    return ['storage', VERSIONS[version]['namespace'], 'remove', '--volume-name', name]


def check_parameters(module):
    params = module.params
    version = params['version']
    if params['state'] != 'present':
        return
    if not params['servers']:
        module.fail_json(msg='servers must name at least one server when state is present')
    check_list_entries(module, 'servers', params['servers'])
    if version == '3' and len(params['servers']) != 1:
        module.fail_json(msg='An NFS v3 volume has exactly one server; %d given' % len(params['servers']))
    if version == '3' and params['security'] is not None:
        module.fail_json(msg='security applies to NFS v4.1 volumes only')
    if version == '4.1' and params['connections'] is not None:
        module.fail_json(msg='connections applies to NFS v3 volumes only')


def describe(found):
    return ', '.join("%s %r (wanted %r)" % (key, change['before'], change['after'])
                     for key, change in sorted(found.items()))


def left_behind(before, after):
    """What a failed command left on the host, from the volume as read before and after."""
    name = (after or before)['name']
    if before is None:
        return "the volume definition '%s' was kept by the host (%s)" % (
            name, 'mounted' if after['mounted'] else 'not mounted')
    if after is None:
        return "the volume '%s' was removed" % name
    return "the volume '%s' was changed all the same: %s" % (name, describe(differences(before, after)))


def planned(before, wanted, params):
    """The volume as the task leaves it: a new or replaced volume gets the given settings, and
    of the rest the old volume's (same version) or the host's defaults."""
    if before is None or before['version'] != wanted['version']:
        kept = dict(read_only=False)
    else:
        kept = dict((key, before[key]) for key in OPTIONAL if key in before)
    return dict(kept, **wanted)


def main():
    module = AnsibleModule(
        argument_spec=argument_spec(
            name=dict(type='str', required=True, aliases=['volume_name']),
            version=dict(type='str', choices=['3', '4.1'], default='3'),
            state=dict(type='str', choices=['present', 'absent'], default='present'),
            servers=dict(type='list', elements='str'),
            share=dict(type='str'),
            read_only=dict(type='bool'),
            connections=dict(type='int'),
            security=dict(type='str', choices=['sys', 'krb5', 'krb5i']),
            replace=dict(type='bool', default=False),
        ),
        required_if=[('state', 'present', ('servers', 'share'))],
        supports_check_mode=True,
    )
    check_parameters(module)
    params = module.params
    name, version = params['name'], params['version']
    cli = Autocli(module)

    found_first = []

    def read():
        volume = read_volume(cli, name)
        found_first.append(volume)
        return volume[2]

    before = cli.watch(read, left_behind)
    existing, existing_version = found_first[0][:2]

    if params['state'] == 'absent':
        after = before
        if existing_version == version:
            cli.change(*remove_arguments(name, version))
            after = None
        elif existing_version:
            module.warn("Volume '%s' is an NFS v%s volume, not v%s; left as it is" % (name, existing_version, version))
        finish(module, cli, before, after)
        return

    if existing and not existing_version:
        cli.fail("Volume '%s' exists and is not an NFS volume (type %s)" % (name, existing['Type']))

    wanted = wanted_settings(params)
    found = differences(before, wanted) if before else {}
    fixed = dict((key, change) for key, change in found.items() if key not in IN_PLACE or key == 'version')
    if fixed and not params['replace']:
        cli.fail("NFS volume '%s' exists with settings that cannot be changed in place: %s. Set replace: true "
                 "to remove it and add it again" % (name, describe(fixed)),
                 differences=found, diff=dict(before=before, after=dict(before, **wanted)))

    if before is None or fixed:
        after = dict(planned(before, wanted, params), mounted=True)
        if before is not None:
            cli.change(*remove_arguments(name, existing_version))
        cli.change(*add_arguments(after))
    else:
        after = dict(before, mounted=True)
        after.update((key, change['after']) for key, change in found.items())
        in_place = []
        for key in sorted(found):
            in_place += [IN_PLACE[key], str(found[key]['after'])]
        if in_place:
            cli.change('storage', 'nfs', 'param', 'set', '--volume-name', name, *in_place)
        if not before['mounted']:
            cli.change('storage', 'filesystem', 'mount', '--volume-label', name)
    finish(module, cli, before, after, found)


def finish(module, cli, before, after, found=None):
    if cli.changed and not module.check_mode and after is not None:
        after = read_settings(cli, after['name'], after['version']) or after
    shown = dict(differences=found) if found else {}
    cli.exit(dict(before=before or {}, after=after or {}), volume=after or {}, **shown)


if __name__ == '__main__':
    main()
