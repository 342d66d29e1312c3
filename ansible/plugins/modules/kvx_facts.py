#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 the kvx developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: kvx_facts
short_description: Every Stellamar controller board of a host as facts
description:
  - Reads each board the controller driver reaches with C(kvx_cli --json --board all), once for
    its device ID and once for its firmware version, and sets them as the fact C(kvx_boards).
  - Only read commands reach the boards; the module changes nothing.
version_added: 2.3.0
author: the kvx developers
options:
  executable:
    description:
      - Path of C(kvx_cli). By default it is looked for on the PATH.
    type: path
  kvx_port:
    description:
      - The boards to reach, as C(KVX_PORT) names them (for instance C(sim:/var/lib/rack,fast)
        for a virtual rack). By default C(KVX_PORT) comes from the task's environment; unset
        there, the controller driver.
    type: str
notes:
  - Fails, naming the boards, when a board could not be read or no board was reached.
  - Supports check mode; it runs the same reads.
seealso:
  - module: kvx.rack.kvx_upgrade
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
'''

EXAMPLES = r'''
- name: Read the boards
  kvx.rack.kvx_facts:

- name: Every board runs the new firmware
  ansible.builtin.assert:
    that: ansible_facts.kvx_boards | map(attribute='firmware_version') | unique == ['0x00010406']

- name: Read a virtual rack
  kvx.rack.kvx_facts:
    kvx_port: sim:/srv/rack,fast
'''

RETURN = r'''
ansible_facts:
  description: The facts set.
  returned: success
  type: complex
  contains:
    kvx_boards:
      description: One entry per board the driver reaches, in index order.
      returned: success
      type: list
      elements: dict
      contains:
        index:
          description: The board's index (enclosure), 0 to 31.
          type: int
          sample: 0
        serial_number:
          description: The board's serial number; null when it did not say (a board in its
            loader does not).
          type: str
          sample: KVX0000000001
        device_id:
          description: The device ID word the board reports.
          type: str
          sample: '0x05121f3d'
        firmware_version:
          description: The firmware version word, spelled as C(kvx_upgrade) documents spell it.
          type: str
          sample: '0x00010406'
        firmware_text:
          description: The firmware version as C(kvx_cli fw ver) shows it.
          type: str
          sample: '01.46'
        found_in_loader:
          description: The board reports its loader's device ID (an upgrade stopped half-way;
            running the upgrade again recovers it).
          type: bool
          sample: false
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kvx.rack.plugins.module_utils.kvx_tools import (
    LOADER_DEVICE_ID, TOOL_ARGUMENT_SPEC, board_name, message_texts, run_document, tool_path)


def read_all(module, cli, words):
    """One kvx_cli command on every board: the document's boards by index, and what failed."""
    rc, document = run_document(module, [cli, '--json', '--board', 'all'] + words)
    entries = {}
    failures = []
    for entry in document.get('boards') or []:
        board = entry.get('board') or {}
        entries[board.get('index')] = entry
        if entry.get('exit_status') != 0:
            failures.append('%s: %s %s' % (board_name(board.get('index'), board.get('serial_number')),
                                           ' '.join(words), message_texts(entry.get('messages'))
                                           or 'failed'))
    if rc != 0 and not failures:
        failures.append(message_texts(document.get('messages')) or
                        '%s exited with status %d' % (cli, rc))
    return entries, failures


def version_word(result):
    """The version word of a firmware version result: major, then its first two digits."""
    digits = result.get('digits') or []
    if result.get('major') is None or len(digits) < 2:
        return None
    return '0x%08x' % ((result['major'] << 16) | (digits[0] << 8) | digits[1])


def main():
    module = AnsibleModule(argument_spec=dict(TOOL_ARGUMENT_SPEC), supports_check_mode=True)
    cli = tool_path(module, 'kvx_cli')
    ids, id_failures = read_all(module, cli, ['deviceID'])
    if not ids:
        # The tool reached no board: the second read would only say so again.
        module.fail_json(msg='; '.join(id_failures) or '%s found no board' % cli)
    versions, version_failures = read_all(module, cli, ['fw', 'ver'])
    failures = id_failures + version_failures
    if failures:
        module.fail_json(msg='; '.join(failures))

    boards = []
    for index in sorted(ids):
        board = ids[index].get('board') or {}
        device = ids[index].get('result') or {}
        version = (versions.get(index) or {}).get('result') or {}
        boards.append(dict(
            index=index,
            serial_number=board.get('serial_number'),
            device_id=device.get('device_id'),
            firmware_version=version_word(version),
            firmware_text=version.get('version'),
            found_in_loader=device.get('device_id') == LOADER_DEVICE_ID,
        ))
    module.exit_json(changed=False, ansible_facts=dict(kvx_boards=boards))


if __name__ == '__main__':
    main()
