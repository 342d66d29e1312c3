# -*- coding: utf-8 -*-
# Copyright: 2026 the kvx developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)
"""Running the kvx tools from a module: where they are, the board they reach, their documents."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# The options both modules take besides their own.
TOOL_ARGUMENT_SPEC = dict(
    executable=dict(type='path'),
    kvx_port=dict(type='str'),
)

# What a board answers while its loader runs (an upgrade stopped half-way).
LOADER_DEVICE_ID = '0x00011f3d'


def tool_path(module, name):
    """The tool the task names, or the one on the PATH."""
    executable = module.params['executable']
    if executable:
        return executable
    return module.get_bin_path(name, required=True)


def run_document(module, argv):
    """Runs a tool with --json (never through a shell) and gives its exit status and document."""
    environ = {}
    if module.params['kvx_port'] is not None:
        environ['KVX_PORT'] = module.params['kvx_port']
    rc, out, err = module.run_command(argv, environ_update=environ, check_rc=False)
    try:
        document = json.loads(out)
    except ValueError:
        document = None
    if not isinstance(document, dict):
        module.fail_json(msg='%s wrote no JSON document (exit status %d)' % (argv[0], rc),
                         rc=rc, cmd=argv, stdout=out, stderr=err)
    return rc, document


def message_texts(messages):
    """The texts of a document's messages that tell a failure, one line."""
    texts = [m.get('text', '') for m in messages or [] if m.get('severity') == 'error']
    return '; '.join(t.replace('\n', ' ') for t in texts if t)


def board_name(index, serial_number):
    """A board as the play's output names it."""
    if serial_number:
        return 'board %02d (SN %s)' % (index, serial_number)
    return 'board %02d' % index
