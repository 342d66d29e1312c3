# -*- coding: utf-8 -*-
# Copyright: 2026 the kvx developers
# Apache License 2.0 (see LICENSE or https://www.apache.org/licenses/LICENSE-2.0)
"""kvx_upgrade's module over the tool's documents: the command line it runs, changed, failed and
the diff it makes of them."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

import pytest

from ansible_collections.kvx.rack.plugins.modules import kvx_upgrade


def entry(index, action, result, before='0x00010405', after=None, messages=(), loader=False):
    return dict(index=index, serial_number='KVX000000000%d' % (index + 1),
                firmware_before=before, firmware_after=after, found_in_loader=loader,
                action=action, result=result, messages=list(messages))


def run(run_module, answered, rc=0, check_mode=False, diff=False, **params):
    """Runs the module on a tool whose document holds the board entries `answered`; gives the
    module's result and what it ran."""
    args = dict(executable='/opt/kvx/kvx_upgrade', _ansible_check_mode=check_mode,
                _ansible_diff=diff, **params)
    document = dict(upgrade=dict(image_firmware='0x00010406', boards=answered), messages=[])
    return run_module(kvx_upgrade.main, args, lambda argv: (rc, json.dumps(document), ''))


@pytest.mark.parametrize('params, check_mode, argv', [
    ({}, False, ['--json', '--skip-current']),
    ({}, True, ['--json', '--plan', '--skip-current']),
    (dict(boards=[2, 0], parallel=4, skip_current=False), False,
     ['--json', '--board', '2,0', '--parallel=4']),
])
def test_command_line(run_module, params, check_mode, argv):
    _, commands = run(run_module, [], check_mode=check_mode, kvx_port='sim:/srv/rack,fast',
                      **params)
    assert commands == [(['/opt/kvx/kvx_upgrade'] + argv, {'KVX_PORT': 'sim:/srv/rack,fast'})]


def test_tool_on_the_path_and_port_from_the_environment(run_module, monkeypatch):
    monkeypatch.setattr(kvx_upgrade.AnsibleModule, 'get_bin_path',
                        lambda self, name, required=False: '/usr/bin/' + name)
    document = json.dumps(dict(upgrade=dict(boards=[]), messages=[]))
    _, commands = run_module(kvx_upgrade.main, {}, lambda argv: (0, document, ''))
    assert commands == [(['/usr/bin/kvx_upgrade', '--json', '--skip-current'], {})]


@pytest.mark.parametrize('params, msg', [
    (dict(boards=[]), 'boards: indices from 0 to 31, at least one'),
    (dict(boards=[0, 32]), 'boards: indices from 0 to 31, at least one'),
    (dict(parallel=-1), 'parallel: 0 (one after another) or a number of boards'),
])
def test_bad_parameters_run_nothing(run_module, params, msg):
    result, commands = run(run_module, [], **params)
    assert (result['failed'], result['msg'], commands) == (True, msg, [])


@pytest.mark.parametrize('boards, check_mode, changed', [
    ([entry(0, 'upgrade', 'upgraded', after='0x00010406')], False, True),
    ([entry(0, 'current', 'current', before='0x00010406')], False, False),
    ([entry(0, 'upgrade', 'dataflash_failed', after='0x00010406')], False, True),
    ([entry(0, 'upgrade', 'planned')], True, True),
    ([entry(0, 'upgrade_from_loader', 'planned', loader=True)], True, True),
    ([entry(0, 'current', 'planned', before='0x00010406')], True, False),
])
def test_changed_only_when_a_board_is_written(run_module, boards, check_mode, changed):
    result, _ = run(run_module, boards, check_mode=check_mode)
    assert result['changed'] is changed
    assert result['boards'] == boards
    assert result['plan'] is check_mode


def test_failure_names_the_board_and_its_result(run_module):
    boards = [entry(0, 'unknown', 'not_started', before=None),
              entry(1, 'upgrade', 'firmware_failed',
                    messages=[dict(severity='error', text='update firmware APROM failed')]),
              entry(2, 'upgrade', 'upgraded', after='0x00010406')]
    result, _ = run(run_module, boards, rc=255)
    assert result['failed'] is True
    assert result['msg'] == ('board 01 (SN KVX0000000002): firmware_failed (update firmware APROM '
                             'failed); not started: board 00 (SN KVX0000000001)')
    assert result['changed'] is True
    assert result['boards'] == boards
    assert result['summary'] == [
        'board 00 (SN KVX0000000001): - -> -, not_started',
        'board 01 (SN KVX0000000002): 0x00010405 -> -, firmware_failed',
        'board 02 (SN KVX0000000003): 0x00010405 -> 0x00010406, upgraded']


def test_check_mode_fails_where_a_run_would(run_module):
    boards = [entry(0, 'refuse', 'planned', before='0x00010407'),
              entry(1, 'unknown', 'planned', before=None)]
    result, _ = run(run_module, boards, rc=255, check_mode=True)
    assert result['msg'] == ('board 00 (SN KVX0000000001): a run would refuse it (firmware '
                             '0x00010407); board 01 (SN KVX0000000002): it could not be read')


def test_failure_without_a_board_says_what_the_tool_said(run_module):
    document = dict(upgrade=None, messages=[dict(severity='error', text='No Stellamar\nfound')])
    result, _ = run_module(kvx_upgrade.main, dict(executable='/opt/kvx/kvx_upgrade'),
                           lambda argv: (1, json.dumps(document), ''))
    assert (result['failed'], result['msg'], result['rc']) == (True, 'No Stellamar found', 1)


def test_diff_shows_firmware_before_and_after(run_module):
    boards = [entry(0, 'upgrade', 'upgraded', after='0x00010406'),
              entry(1, 'current', 'current', before='0x00010406'),
              entry(2, 'upgrade_from_loader', 'upgraded', after='0x00010406', loader=True)]
    result, _ = run(run_module, boards, diff=True)
    assert result['diff'] == dict(
        before='board 00 (SN KVX0000000001): 0x00010405\nboard 01 (SN KVX0000000002): 0x00010406\n'
               'board 02 (SN KVX0000000003): loader\n',
        after='board 00 (SN KVX0000000001): 0x00010406\nboard 01 (SN KVX0000000002): 0x00010406\n'
              'board 02 (SN KVX0000000003): 0x00010406\n')
    assert result['summary'] == [
        'board 00 (SN KVX0000000001): 0x00010405 -> 0x00010406, upgraded',
        'board 01 (SN KVX0000000002): 0x00010406 -> 0x00010406, current',
        'board 02 (SN KVX0000000003): loader -> 0x00010406, upgraded']


def test_plan_diff_shows_what_a_run_would_leave(run_module):
    boards = [entry(0, 'upgrade', 'planned'), entry(1, 'refuse', 'planned', before='0x00010407')]
    result, _ = run(run_module, boards, rc=0, check_mode=True, diff=True)
    assert result['diff']['after'] == ('board 00 (SN KVX0000000001): 0x00010406\n'
                                       'board 01 (SN KVX0000000002): 0x00010407\n')
    assert result['summary'] == [
        'board 00 (SN KVX0000000001): 0x00010405 -> 0x00010406, would upgrade',
        'board 01 (SN KVX0000000002): 0x00010407 -> 0x00010407, would refuse']


@pytest.mark.parametrize('stdout', ['not json', '[1, 2]', ''])
def test_no_document_fails_with_what_the_tool_wrote(run_module, stdout):
    result, _ = run_module(kvx_upgrade.main, dict(executable='/opt/kvx/kvx_upgrade'),
                           lambda argv: (1, stdout, 'no driver'))
    assert result['msg'] == '/opt/kvx/kvx_upgrade wrote no JSON document (exit status 1)'
    assert (result['stdout'], result['stderr']) == (stdout, 'no driver')
