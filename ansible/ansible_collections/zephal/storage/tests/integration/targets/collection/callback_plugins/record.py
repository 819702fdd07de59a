# -*- coding: utf-8 -*-
# Writes each task result as one JSON line to $RECORD_FILE, for compare.py.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = '''
name: record
type: aggregate
short_description: each task result as one JSON line
description: Writes each task result, with its task name and host, as one JSON line to $RECORD_FILE.
'''

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'record'
    CALLBACK_NEEDS_ENABLED = True

    def _write(self, result, failed):
        line = dict(result._result, task=result._task.get_name(), host=result._host.get_name(), failed=failed)
        with open(os.environ['RECORD_FILE'], 'a') as f:
            f.write(json.dumps(line, default=str) + '\n')

    def v2_runner_on_ok(self, result):
        self._write(result, False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._write(result, True)
