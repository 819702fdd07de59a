# -*- coding: utf-8 -*-
# What every module that changes the host shares: check and diff mode, and the values the
# shared runner adds to each result. Return values cannot come from a fragment, so those are
# described here as notes rather than once per module.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options: {}
notes:
  - Supports check mode and diff mode. In check mode the module decides what would change by
    comparing the task with what it reads from the host and runs no changing command, on every
    back end; C(commands) then lists the commands a real run would make.
  - Besides its return values, the result holds C(commands), the autocli commands run that change the
    host (each a list of arguments).
  - When a changing command fails, the module reads the host again and reports C(changed) with the
    failure if the host is not as it was, saying what was left behind.
'''
