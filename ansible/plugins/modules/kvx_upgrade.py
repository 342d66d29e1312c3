#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: 2026 the kvx developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: kvx_upgrade
short_description: Upgrade the service MCU firmware and data flash of a host's controller boards
description:
  - Runs C(kvx_upgrade --json) on the host. The chosen boards (every board by default) get the
    firmware and data flash images compiled into the tool, one after another or side by side.
  - By default a board that already holds what the upgrade would write is left alone (the tool's
    C(--skip-current)), so a second run writes nothing and reports no change.
  - In check mode the tool only plans (C(--plan)). It reads each board and says what a run would
    do; nothing is written and no board leaves its application.
version_added: 2.3.0
author: the kvx developers
options:
  boards:
    description:
      - Indices of the boards to upgrade (0 to 31). By default every board the driver reaches.
    type: list
    elements: int
  parallel:
    description:
      - Boards upgraded at the same time. C(0) upgrades them one after another, highest index
        first; C(32) runs every chosen board at once.
    type: int
    default: 0
  skip_current:
    description:
      - Leave alone a board that runs the image's firmware version and whose data flash already
        is what the upgrade would leave there (its update time aside).
      - With C(false), such a board is upgraded again, as the tool does without the option.
    type: bool
    default: true
  executable:
    description:
      - Path of C(kvx_upgrade). By default it is looked for on the PATH.
    type: path
  kvx_port:
    description:
      - The boards to reach, as C(KVX_PORT) names them (for instance C(sim:/var/lib/rack,fast)
        for a virtual rack). By default C(KVX_PORT) comes from the task's environment; unset
        there, the controller driver.
    type: str
notes:
  - C(changed) is true only when a board was written (in check mode, when a run would write one).
  - The task fails when a chosen board did not end as asked (its upgrade failed, or in check
    mode a run would refuse it or it could not be read), with a message naming each such board
    and its result; the per-board entries are returned either way.
seealso:
  - module: kvx.rack.kvx_facts
attributes:
  check_mode:
    support: full
  diff_mode:
    support: full
    details: The firmware version of every chosen board before and after.
'''

EXAMPLES = r'''
- name: Upgrade every board, four at a time, leaving current boards alone
  kvx.rack.kvx_upgrade:
    parallel: 4

- name: Upgrade boards 0 and 2 of a virtual rack, one after another, even when current
  kvx.rack.kvx_upgrade:
    boards: [0, 2]
    skip_current: false
    kvx_port: sim:/srv/rack,fast

- name: What would an upgrade do? (no board is written)
  kvx.rack.kvx_upgrade:
  check_mode: true
  register: plan
'''

RETURN = r'''
boards:
  description: One entry per chosen board, in index order, as C(kvx_upgrade --json) gives it.
  returned: when the tool reached the boards
  type: list
  elements: dict
  contains:
    index:
      description: The board's index.
      type: int
    serial_number:
      description: Its serial number as the listing read it.
      type: str
    firmware_before:
      description: The firmware version word the board ran (null when not read).
      type: str
      sample: '0x00010405'
    firmware_after:
      description: The version word it runs after its firmware step (null when there was none).
      type: str
      sample: '0x00010406'
    found_in_loader:
      description: The board was found in its loader.
      type: bool
    action:
      description: What the run did or would do (C(upgrade), C(upgrade_from_loader), C(refuse),
        C(current), C(unknown)).
      type: str
    result:
      description: How the board ended (C(upgraded), C(current), C(firmware_failed),
        C(dataflash_failed), C(not_started); in check mode C(planned)).
      type: str
    seconds:
      description: The time the board took.
      type: float
    messages:
      description: What the tool said of the board's failures.
      type: list
      elements: dict
  sample:
    - index: 0
      serial_number: KVX0000000001
      firmware_before: '0x00010405'
      firmware_after: '0x00010406'
      found_in_loader: false
      action: upgrade
      firmware: done
      dataflash: done
      seconds: 131.2
      result: upgraded
      messages: []
summary:
  description: One line per chosen board, in index order, with its firmware before and after
    and how it ended (in check mode, what a run would do).
  returned: always
  type: list
  elements: str
  sample:
    - 'board 00 (SN KVX0000000001): 0x00010405 -> 0x00010406, upgraded'
    - 'board 01 (SN KVX0000000002): 0x00010406 -> 0x00010406, current'
image_firmware:
  description: The firmware version word of the image the tool carries.
  returned: when the tool reached the boards
  type: str
  sample: '0x00010406'
plan:
  description: Whether the tool only planned (check mode).
  returned: always
  type: bool
rc:
  description: The tool's exit status.
  returned: always
  type: int
messages:
  description: The tool's own messages (those not tied to a board).
  returned: always
  type: list
  elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kvx.rack.plugins.module_utils.kvx_tools import (
    TOOL_ARGUMENT_SPEC, board_name, message_texts, run_document, tool_path)

WRITES = ('upgrade', 'upgrade_from_loader')
# A board whose result is one of these ended as the run asked.
DONE = ('upgraded', 'current', 'planned')


def written(entry, plan):
    """Whether the board was written (in a plan: would be)."""
    if plan:
        return entry.get('action') in WRITES
    if entry.get('result') in ('upgraded', 'dataflash_failed'):
        return True
    # A firmware step that failed after the check let it go on may have left the board changed.
    return entry.get('result') == 'firmware_failed' and entry.get('action') in WRITES


def trouble(entry, plan):
    """Why the board did not end as asked, or None."""
    if plan:
        action = entry.get('action')
        if action == 'refuse':
            return 'a run would refuse it (firmware %s)' % entry.get('firmware_before')
        if action == 'unknown':
            return 'it could not be read'
        return None
    if entry.get('result') in DONE:
        return None
    return entry.get('result')


def shown_version(entry, after, image, plan):
    """A board's firmware as the diff shows it ('-': not read)."""
    before = 'loader' if entry.get('found_in_loader') else entry.get('firmware_before')
    if not after:
        shown = before
    elif plan:
        shown = image if entry.get('action') in WRITES else before
    elif entry.get('result') == 'current':
        shown = before
    else:
        shown = entry.get('firmware_after')
    return shown or '-'


def diff_text(boards, after, image, plan):
    return ''.join('%s: %s\n' % (board_name(e.get('index'), e.get('serial_number')),
                                 shown_version(e, after, image, plan)) for e in boards)


def summary_line(entry, image, plan):
    """One board's line: its firmware before and after, and how it ended."""
    ended = 'would %s' % entry.get('action') if plan else entry.get('result')
    return '%s: %s -> %s, %s' % (board_name(entry.get('index'), entry.get('serial_number')),
                                 shown_version(entry, False, image, plan),
                                 shown_version(entry, True, image, plan), ended)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            boards=dict(type='list', elements='int'),
            parallel=dict(type='int', default=0),
            skip_current=dict(type='bool', default=True),
            **TOOL_ARGUMENT_SPEC
        ),
        supports_check_mode=True,
    )
    params = module.params
    chosen = params['boards']
    if chosen is not None and (not chosen or any(b < 0 or b > 31 for b in chosen)):
        module.fail_json(msg='boards: indices from 0 to 31, at least one')
    if params['parallel'] < 0:
        module.fail_json(msg='parallel: 0 (one after another) or a number of boards')

    plan = module.check_mode
    argv = [tool_path(module, 'kvx_upgrade'), '--json']
    if chosen:
        argv += ['--board', ','.join(str(b) for b in chosen)]
    if params['parallel'] > 0:
        argv.append('--parallel=%d' % params['parallel'])
    if plan:
        argv.append('--plan')
    if params['skip_current']:
        argv.append('--skip-current')
    rc, document = run_document(module, argv)

    upgrade = document.get('upgrade') or {}
    boards = upgrade.get('boards') or []
    image = upgrade.get('image_firmware')
    result = dict(
        changed=any(written(e, plan) for e in boards),
        boards=boards,
        summary=[summary_line(e, image, plan) for e in boards],
        image_firmware=image,
        plan=plan,
        rc=rc,
        messages=document.get('messages') or [],
    )
    if module._diff:
        result['diff'] = dict(before=diff_text(boards, False, image, plan),
                              after=diff_text(boards, True, image, plan))

    failures = []
    not_started = []
    for e in boards:
        name = board_name(e.get('index'), e.get('serial_number'))
        why = trouble(e, plan)
        if why == 'not_started':
            not_started.append(name)
        elif why:
            said = message_texts(e.get('messages'))
            failures.append('%s: %s%s' % (name, why, ' (%s)' % said if said else ''))
    # Boards left alone after another's failure follow the failure that stopped them.
    if not_started:
        failures.append('not started: %s' % ', '.join(not_started))
    if rc != 0 and not failures:
        failures.append(message_texts(result['messages']) or
                        'kvx_upgrade exited with status %d' % rc)
    if failures:
        module.fail_json(msg='; '.join(failures), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
