# -*- coding: utf-8 -*-
# Copyright: 2026 the kvx developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)
"""Runs a module's main() on given parameters, with the tools it starts answered by the test."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

import pytest

from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes


class Exited(Exception):
    pass


@pytest.fixture
def run_module(monkeypatch):
    """run_module(main, params, answer) -> (result, commands).

    answer(argv) gives the (exit status, stdout, stderr) of a tool; commands lists each
    (argv, environment update) the module ran. The result carries 'failed' and, on failure, 'msg'.
    """
    def run(main, params, answer):
        monkeypatch.setattr(basic, '_ANSIBLE_ARGS',
                            to_bytes(json.dumps({'ANSIBLE_MODULE_ARGS': params})))
        commands = []

        def run_command(self, argv, environ_update=None, check_rc=False, **kwargs):
            commands.append((argv, environ_update))
            return answer(argv)

        def leave(self, **result):
            result.setdefault('failed', False)
            raise Exited(result)

        def fail(self, msg, **result):
            result.update(failed=True, msg=msg)
            raise Exited(result)

        monkeypatch.setattr(basic.AnsibleModule, 'run_command', run_command)
        monkeypatch.setattr(basic.AnsibleModule, 'exit_json', leave)
        monkeypatch.setattr(basic.AnsibleModule, 'fail_json', fail)
        with pytest.raises(Exited) as exited:
            main()
        return exited.value.args[0], commands

    return run
