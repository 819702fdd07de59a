# -*- coding: utf-8 -*-
# Shared by every module of this collection: how autocli is found and called on the
# managed host, how its answers are read, and how its failures become task failures.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import ipaddress
import json
import os
import re

# Options every module takes; the action plugin fills them from the host's inventory
# variables of the same names when a task does not set them.
HOST_OPTIONS = dict(
    autocli_path=dict(type='str', default='autocli'),
    autocli_state=dict(type='path'),
    autocli_host=dict(type='str'),
)

# Fields autocli prints as one comma-joined text that hold lists, and the fact key of each.
LIST_FIELDS = {'Host(s)': 'hosts', 'Knxnics': 'knxnics'}


class AutocliError(Exception):
    def __init__(self, msg, **extra):
        super(AutocliError, self).__init__(msg)
        self.msg = msg
        self.extra = extra


def argument_spec(**options):
    merged = dict(HOST_OPTIONS)
    merged.update(options)
    return merged


def fact_key(title):
    """A field title as autocli prints it ("Read-Only", "Volume Name") as a fact key ("read_only", "volume_name")."""
    return re.sub(r'[^0-9a-z]+', '_', title.lower()).strip('_')


def fact_row(row):
    """One row as facts: list fields as lists, everything else as autocli typed it."""
    facts = {}
    for title, value in row.items():
        if title in LIST_FIELDS:
            facts[LIST_FIELDS[title]] = split_list(value)
        else:
            facts[fact_key(title)] = value
    return facts


def split_list(text):
    """autocli prints list values joined by commas; an empty text is an empty list."""
    return [item for item in text.split(',') if item] if text else []


def check_list_entries(module, option, entries):
    """Entries are passed one per argument and read back comma-joined, so a comma or a blank
    inside one, or an empty one, could never be matched again."""
    for entry in entries:
        if not entry or ',' in entry or entry != entry.strip() or ' ' in entry:
            module.fail_json(msg="%s: '%s' is not a single entry (no commas or blanks, not empty)" % (option, entry))


def is_ip_mask(entry):
    """An address with a prefix length (10.0.0.0/8, fd00::/8), the only form the rule sets take."""
    address, slash, prefix = entry.partition('/')
    if not slash or not prefix.isdigit():
        return False
    try:
        ipaddress.ip_network(u'%s/%s' % (address, prefix), strict=False)
    except ValueError:
        return False
    return True


def network_key(entry):
    """The network an entry stands for (10.20.40.5/24 is 10.20.40.0/24); other texts stand for themselves."""
    try:
        return str(ipaddress.ip_network(u'%s' % entry, strict=False))
    except ValueError:
        return entry


def back_end(module):
    """The back end autocli will choose, by its own rule: --host, else $AUTOCLI_HOST, else the simulated host."""
    return module.params.get('autocli_host') or os.environ.get('AUTOCLI_HOST') or 'sim'


def find_volume(cli, label=None, uuid=None):
    """The volume of that label or UUID as filesystem list shows it (any kind), or None. Of several
    volumes with one label, the first, as the host's own look-up picks it."""
    for row in cli.query('storage', 'filesystem', 'list') or []:
        if (label is not None and row.get('Volume Name') == label) or (uuid is not None and row.get('UUID') == uuid):
            return row
    return None


def rule_set(cli, namespace):
    """The entries of an NFS client rule set ('nfs' or 'nfs41'), in the host's order."""
    listed = cli.query('storage', namespace, 'firewall', 'list') or {}
    return split_list(listed.get('Allowed IPMask', ''))


class Autocli:
    """Runs autocli with the host's options and the json formatter, never through a shell.

    Changing commands are only recorded in check mode. A module that watches facts (watch())
    has them read again when a changing command fails, so that a failure which still changed
    the host reports changed and says what was left behind."""

    def __init__(self, module):
        self.module = module
        self.commands = []
        self.changed = False
        self._read = self._explain = self._before = None
        self._reading_again = False
        params = module.params
        path = params['autocli_path']
        state = params.get('autocli_state')
        # A relative path would be taken from wherever the module happens to run.
        if os.sep in path and not os.path.isabs(path):
            module.fail_json(msg="autocli_path '%s' must be a name or an absolute path" % path)
        if state and not os.path.isabs(state):
            module.fail_json(msg="autocli_state '%s' must be an absolute path" % state)
        if os.sep not in path:
            found = module.get_bin_path(path)
            if not found:
                module.fail_json(msg="autocli not found: '%s' is not in PATH on this host; set autocli_path" % path)
            path = found
        self.base = [path]
        if state:
            self.base += ['--state', state]
        if params.get('autocli_host'):
            self.base += ['--host', params['autocli_host']]
        self.base += ['--formatter', 'json']

    def query(self, *args):
        """A command that only reads; it runs in check mode as well."""
        try:
            return self._call(args)
        except AutocliError as e:
            if self._reading_again:
                raise
            self.fail(e.msg, **e.extra)

    def watch(self, read, explain):
        """read() gives the facts a failed change is judged by; explain(before, after) says what
        differs. Returns the facts as they are now."""
        self._read, self._explain = read, explain
        self._before = read()
        return self._before

    def change(self, *args, **kwargs):
        """A command that changes the host; in check mode it is only recorded. already(msg) may
        accept a failure that means the host already is as wanted."""
        already = kwargs.get('already')
        self.commands.append(self.base + list(args))
        if self.module.check_mode:
            self.changed = True
            return None
        try:
            out = self._call(args)
        except AutocliError as e:
            if already and already(e.msg):
                self.commands.pop()
                return None
            self._failed_change(e)
        self.changed = True
        return out

    def _failed_change(self, error):
        msg = error.msg
        if self._read is not None:
            read, self._read = self._read, None
            self._reading_again = True
            try:
                after = read()
            except AutocliError as e:
                msg += '; the host could not be read again to see what the command left behind: ' + e.msg
            else:
                if after != self._before:
                    self.changed = True
                    msg += '; ' + self._explain(self._before, after)
        self.fail(msg, **error.extra)

    def fail(self, msg, **extra):
        extra.setdefault('changed', self.changed)
        extra.setdefault('commands', self.commands)
        self.module.fail_json(msg=msg, **extra)

    def _call(self, args):
        argv = self.base + list(args)
        # Arguments are user text: no shell, and no expansion of "~" or "$NAME" in them.
        rc, out, err = self.module.run_command(argv, check_rc=False, expand_user_and_vars=False)
        if rc != 0:
            raise AutocliError(err.strip() or 'autocli exited with status %d' % rc, rc=rc, cmd=argv, stdout=out,
                               stderr=err)
        if not out.strip():
            return None
        try:
            return json.loads(out)
        except ValueError as e:
            raise AutocliError("autocli printed output that is not JSON for '%s': %s" % (' '.join(args), e),
                               cmd=argv, stdout=out)

    def exit(self, diff, **values):
        """Ends the task with the result; diff (a dict with before and after) shows in diff mode."""
        values.setdefault('changed', self.changed)
        values['commands'] = self.commands
        if self.module._diff:
            values['diff'] = diff
        self.module.exit_json(**values)
