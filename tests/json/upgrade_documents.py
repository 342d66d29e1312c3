#!/usr/bin/env python3
"""Every document kvx_upgrade writes under --json, in success and in failure, against the schema.

Each case runs twice on a fresh virtual rack: with --json and without. The document must be the
whole of standard output and valid against the schema; both runs end with the case's exit status,
which the document carries; the boards' entries say what the run did to each board; standard error
is the same in both runs (with verbose: what standard output shows without --json).

Needs python3-jsonschema (scripts/install-deps.sh installs it).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from json_documents import no_key_twice, setup  # noqa: E402

OLD, NEW = "0x00010405", "0x00010406"
SERIAL_NUMBERS = ["KVX0000000001", "KVX0000000002", "KVX0000000003"]
FAIL_FIRMWARE = "board=1 code=0xA0 fail-write"  # the announcement of the image never arrives
FAIL_DATAFLASH = "board=1 code=0xC3 status=2"


class Case:
    def __init__(self, options, exit_status, results=None, faults=None, port="rack",
                 side_by_side=1, found=3, messages_on=(), traced=False, files=(), prepared=(),
                 actions=None):
        self.options = options.split()
        self.exit_status = exit_status
        # Board index to its result; None: the document's "upgrade" is null.
        self.results = results
        self.faults = faults
        self.port = port              # "rack" (three boards), or None: KVX_PORT unset
        self.side_by_side = side_by_side
        self.found = found            # the boards_found the document gives
        self.messages_on = messages_on  # boards whose entry must carry a message
        self.traced = traced
        self.files = files            # files the run must have written
        self.prepared = prepared      # boards upgraded before the case runs
        self.actions = actions or {}  # board index to its action, where not what its result says


CASES = [
    Case("", 0, {0: "upgraded", 1: "upgraded", 2: "upgraded"}),
    Case("--parallel", 0, {0: "upgraded", 1: "upgraded", 2: "upgraded"}, side_by_side=3),
    Case("--board 0,2 --parallel=4", 0, {0: "upgraded", 2: "upgraded"}, side_by_side=2),
    Case("-b 1", 0, {1: "upgraded"}),
    Case("", 255, {0: "not_started", 1: "firmware_failed", 2: "upgraded"},
         faults=FAIL_FIRMWARE, messages_on=(1,)),
    Case("--parallel", 255, {0: "upgraded", 1: "firmware_failed", 2: "upgraded"},
         faults=FAIL_FIRMWARE, side_by_side=3, messages_on=(1,)),
    Case("--parallel=1", 255, {0: "not_started", 1: "firmware_failed", 2: "upgraded"},
         faults=FAIL_FIRMWARE, messages_on=(1,)),
    Case("", 255, {0: "upgraded", 1: "dataflash_failed", 2: "upgraded"},
         faults=FAIL_DATAFLASH, messages_on=(1,)),
    Case("--board 1,7", 1, {}),
    Case("--board x", 1, None),
    Case("--parallel=0", 1, None),
    Case("--board 1 help", 1, None),
    Case("help", 1, None),
    Case("one two", 1, None),
    Case("aprom.bin adapter.cfg gen", 0, None, files=("aprom_bin.h", "adapter_bin.h")),
    Case("aprom.bin aprom.cfg gen", 1, None),
    Case("", 1, {}, port=None, found=None),
    Case("-b 2 verbose", 0, {2: "upgraded"}, traced=True),
    Case("--plan", 0, {0: "planned", 1: "planned", 2: "planned"}, prepared=(1,)),
    Case("--plan --skip-current --parallel", 0, {0: "planned", 1: "planned", 2: "planned"},
         prepared=(1,), actions={1: "current"}, side_by_side=3),
    Case("--skip-current", 0, {0: "upgraded", 1: "current", 2: "upgraded"}, prepared=(1,),
         actions={1: "current"}),
    Case("--plan -b 1,2", 255, {1: "planned", 2: "planned"}, faults="board=1 code=0xB1 no-answer",
         actions={1: "unknown"}, messages_on=(1,)),
    Case("--plan help", 1, None),
]


def run(kvx_upgrade, args, port, cwd):
    env = dict(os.environ)
    env.pop("KVX_PORT", None)
    if port == "rack":
        env["KVX_PORT"] = "sim:" + os.path.join(cwd, "rack") + ",boards=3,fast"
    p = subprocess.run([kvx_upgrade] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return p.returncode, p.stdout, p.stderr


def fresh_rack(top, name, case, images, kvx_upgrade):
    cwd = os.path.join(top, name)
    os.makedirs(os.path.join(cwd, "rack"))
    for f in ("aprom.bin", "adapter.cfg"):
        shutil.copy(os.path.join(images, f), cwd)
    shutil.copy(os.path.join(images, "aprom.bin"), os.path.join(cwd, "aprom.cfg"))
    if case.prepared:
        board_list = ",".join(str(b) for b in case.prepared)
        status = run(kvx_upgrade, ["-b", board_list], "rack", cwd)[0]
        assert status == 0, "upgrading boards %s first: exit status %d" % (board_list, status)
    if case.faults:
        with open(os.path.join(cwd, "rack", "faults"), "w") as f:
            f.write(case.faults + "\n")
    return cwd


def check_entries(case, upgrade, problems):
    if upgrade is None:
        if case.results is not None:
            problems.append("no upgrade part")
        return
    if case.results is None:
        problems.append("an upgrade part where none was run")
        return
    if upgrade.get("boards_found") != case.found:
        problems.append("boards_found %r" % upgrade.get("boards_found"))
    if upgrade.get("side_by_side") != case.side_by_side:
        problems.append("side_by_side %r" % upgrade.get("side_by_side"))
    flags = (upgrade.get("plan"), upgrade.get("skip_current"), upgrade.get("image_firmware"))
    if flags != ("--plan" in case.options, "--skip-current" in case.options, NEW):
        problems.append("plan, skip_current, image_firmware %r" % (flags,))
    entries = upgrade.get("boards", [])
    if [e.get("index") for e in entries] != sorted(case.results):
        problems.append("boards %r, expected %r" % ([e.get("index") for e in entries],
                                                    sorted(case.results)))
        return
    for e in entries:
        i = e["index"]
        result = case.results[i]
        if e.get("result") != result:
            problems.append("board %d: result %r, expected %r" % (i, e.get("result"), result))
        if e.get("serial_number") != SERIAL_NUMBERS[i]:
            problems.append("board %d: serial number %r" % (i, e.get("serial_number")))
        # What each result implies of the steps, the versions and the time.
        before = NEW if i in case.prepared else OLD
        if i in case.actions and case.actions[i] == "unknown":
            before = None
        expected = {
            "upgraded": ("done", "done", before, NEW),
            "dataflash_failed": ("done", "failed", before, NEW),
            "firmware_failed": ("failed", "not_run", before, None),
            "not_started": ("not_run", "not_run", None, None),
            "current": ("not_run", "not_run", NEW, None),
            "planned": ("not_run", "not_run", before, None),
        }[result]
        got = (e.get("firmware"), e.get("dataflash"), e.get("firmware_before"),
               e.get("firmware_after"))
        if got != expected:
            problems.append("board %d: steps and versions %r, expected %r" % (i, got, expected))
        action = case.actions.get(i, "unknown" if result == "not_started" else "upgrade")
        if e.get("action") != action:
            problems.append("board %d: action %r, expected %r" % (i, e.get("action"), action))
        if e.get("found_in_loader") is not False:
            problems.append("board %d: found_in_loader %r" % (i, e.get("found_in_loader")))
        if (e.get("seconds") is None) != (result == "not_started"):
            problems.append("board %d: seconds %r" % (i, e.get("seconds")))
        if (i in case.messages_on) != bool(e.get("messages")):
            problems.append("board %d: messages %r" % (i, e.get("messages")))


def check(case, kvx_upgrade, top, number, validator, images):
    name = " ".join(case.options) + (" [%s]" % case.faults if case.faults else "")
    problems = []
    runs = {}
    for mode, options in (("json", ["--json"] + case.options), ("text", case.options)):
        cwd = fresh_rack(top, "%d-%s" % (number, mode), case, images, kvx_upgrade)
        runs[mode] = run(kvx_upgrade, options, case.port, cwd) + (cwd,)
    status, out, err, cwd = runs["json"]
    text_status, text_out, text_err, _ = runs["text"]

    if status != case.exit_status or text_status != case.exit_status:
        problems.append("exit status %d with --json, %d without; expected %d" %
                        (status, text_status, case.exit_status))
    if case.traced:
        # The frames carry the board's clock and counters, and the summary its seconds.
        def masked(b):
            return re.sub(rb"[0-9a-f]", b"#", b)
        if masked(err) != masked(text_out) or text_err:
            problems.append("standard error is not what standard output shows without --json")
    elif err != text_err:
        problems.append("standard error differs from the run without --json:\n%r\n%r" %
                        (err, text_err))
    for f in case.files:
        if not os.path.exists(os.path.join(cwd, f)):
            problems.append("%s not written" % f)
    try:
        document = json.loads(out.decode("utf-8"), object_pairs_hook=no_key_twice)
    except ValueError as e:
        return name, problems + ["standard output is not one JSON text (%s):\n%s" %
                                 (e, out.decode("utf-8", "replace"))]
    for error in validator.iter_errors(document):
        problems.append("schema: %s at %s" % (error.message, "/".join(map(str, error.path))))
    program = document.get("kvx_upgrade", {})
    if program.get("exit_status") != status:
        problems.append("the document says exit status %r" % program.get("exit_status"))
    if program.get("argv", [None])[1:] != ["--json"] + case.options:
        problems.append("argv %r" % program.get("argv"))
    check_entries(case, document.get("upgrade"), problems)
    messages = document.get("messages", []) + [
        m for e in (document.get("upgrade") or {}).get("boards", []) for m in e["messages"]]
    if status != 0 and not messages:
        problems.append("no message for exit status %d" % status)
    if problems:
        problems.append("document:\n" + out.decode("utf-8", "replace"))
    return name, problems


def main():
    args, validator, kvx_upgrade = setup(__doc__.splitlines()[0], "kvx_upgrade")

    failed = 0
    with tempfile.TemporaryDirectory(prefix="kvx-upgrade-json-") as top:
        for number, case in enumerate(CASES):
            name, problems = check(case, kvx_upgrade, top, number, validator,
                                   os.path.abspath(args.images))
            if problems:
                failed += 1
                print("FAIL %s\n  %s" % (name, "\n  ".join(problems)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
