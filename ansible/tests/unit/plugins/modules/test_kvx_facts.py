# -*- coding: utf-8 -*-
# Copyright: 2026 the kvx developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)
"""kvx_facts over kvx_cli's documents: the boards as facts, and the failures that name a board."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

import pytest

from ansible_collections.kvx.rack.plugins.modules import kvx_facts

CLI = '/opt/kvx/kvx_cli'


def board_entry(index, result, sn=True, exit_status=0, messages=()):
    board = dict(index=index)
    if sn:
        board['serial_number'] = 'KVX000000000%d' % (index + 1)
    return dict(board=board, mcu_status=0, result=result, messages=list(messages),
                exit_status=exit_status)


def device(word):
    return dict(kind='device_id', device_id=word, pcb_version_high=1, pcb_version_low=2,
                revision=10)


def version(text, major, digits):
    return dict(kind='firmware_version', version=text, major=major,
                digits=digits + [0] * (6 - len(digits)), format='short', format_code=0)


def tool(ids, versions, rc=0):
    """A kvx_cli whose 'deviceID' and 'fw ver' documents hold these board entries; it exits with
    status 255 when a board failed, else with `rc`."""
    def answer(argv):
        boards = ids if argv[-1] == 'deviceID' else versions
        failed = any(b['exit_status'] != 0 for b in boards)
        return 255 if failed else rc, json.dumps(dict(boards=boards, messages=[])), ''
    return answer


def test_every_board_as_facts(run_module):
    ids = [board_entry(0, device('0x05121f3d')), board_entry(2, device('0x00011f3d'), sn=False)]
    versions = [board_entry(0, version('01.46', 1, [4, 6])),
                board_entry(2, version('01.45', 1, [4, 5]), sn=False)]
    result, commands = run_module(kvx_facts.main, dict(executable=CLI, kvx_port='sim:/r,fast'),
                                  tool(ids, versions))
    assert commands == [
        ([CLI, '--json', '--board', 'all', 'deviceID'], {'KVX_PORT': 'sim:/r,fast'}),
        ([CLI, '--json', '--board', 'all', 'fw', 'ver'], {'KVX_PORT': 'sim:/r,fast'})]
    assert result == dict(changed=False, failed=False, ansible_facts=dict(kvx_boards=[
        dict(index=0, serial_number='KVX0000000001', device_id='0x05121f3d',
             firmware_version='0x00010406', firmware_text='01.46', found_in_loader=False),
        dict(index=2, serial_number=None, device_id='0x00011f3d',
             firmware_version='0x00010405', firmware_text='01.45', found_in_loader=True)]))


@pytest.mark.parametrize('ids, versions, rc, msg', [
    ([board_entry(0, device('0x05121f3d'))],
     [board_entry(0, None, exit_status=255,
                  messages=[dict(severity='error', text='Get FW version failed')])], 0,
     'board 00 (SN KVX0000000001): fw ver Get FW version failed'),
    ([board_entry(1, None, sn=False, exit_status=255)], [], 0, 'board 01: deviceID failed'),
    ([], [], 0, '/opt/kvx/kvx_cli found no board'),
    ([], [], 1, '/opt/kvx/kvx_cli exited with status 1'),
])
def test_a_board_not_read_fails_naming_it(run_module, ids, versions, rc, msg):
    result, _ = run_module(kvx_facts.main, dict(executable=CLI), tool(ids, versions, rc))
    assert (result['failed'], result['msg']) == (True, msg)
