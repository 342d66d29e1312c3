#!/usr/bin/env python3
"""Every document kvx_cli writes under --json, in success and in failure, against the schema.

Each command line of CASES runs twice on a fresh copy of one virtual board: with --json and
without. The document must be the whole of standard output (one JSON text, no key twice) and valid
against the schema; both runs end with the case's exit status, which the document carries; the
result is of the case's kind (None: null, for a failure or a word whose answer is no record yet);
standard error is the same in both runs; a run that did not end with 0 keeps a message.

Needs python3-jsonschema (scripts/install-deps.sh installs it).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    from jsonschema import Draft202012Validator
except ImportError:
    sys.exit("json_documents: python3-jsonschema is missing (scripts/install-deps.sh installs it)")


class Case:
    def __init__(self, words, kind, exit_status, faults=None, port="board", options=("--json",),
                 text_status=None, shown_only=False, traced=False, fields=None, boards=None,
                 hidden=()):
        self.words = words          # blank-separated; {images} is the sample image folder
        self.kind = kind            # the result's kind, or None for null (a list: per board)
        self.exit_status = exit_status
        # The exit status without --json, where the options alone make a difference.
        self.text_status = exit_status if text_status is None else text_status
        self.shown_only = shown_only  # a word that only shows something: 1 without a failure
        self.traced = traced        # verbose: the texts go to standard error instead
        self.fields = fields or {}  # result fields ("a.b": b of object a) and their values
        self.boards = boards        # a rack of this many boards: one entry each under "boards"
        self.faults = faults        # a fault plan line for the board
        self.port = port            # "board", None (KVX_PORT unset) or a KVX_PORT value
        self.options = list(options)
        self.hidden = hidden        # indices of the words that are a password or key


# Sample data flash image of the board copy, relative to the run's folder.
IMAGE = "board/board0/dataflash.bin"
WRITE_DISK_INFO = " ".join(["0x31"] + ["0x12"] * 8 + ["0x10"] * 8 + ["0x41"] * 8 +
                           ["0x50"] * 8 + ["1", "8", "37", "99"])
WRITE_RAID_INFO = " ".join(["0x12", "0x34", "0x56", "0x78"] + ["0x41"] * 16 + ["0x12"] * 8 +
                           ["0x00", "0x00", "0x00", "0x0f", "7", "4", "4", "1"])

BOARD_RECORDS = [
    "write_raid_info " + WRITE_RAID_INFO,
    "write_raid_status 0x12 0x34 0x56 0x78 0 0 0 3 0 0 0 1 0",
    "write_pcie_info 0 1 4",
    "write_disk_model 0 1 0x53 0x54",
    "write_disk_sn 0 1 0x41 0x42",
    "write_disk_info 0 1 0 " + WRITE_DISK_INFO,
    "write_disk_status 0 1 OK",
]

# What a document shows in place of a password or key.
HIDDEN = "********"

CASES = [
    # Identity.
    Case("deviceID", "device_id", 0),
    Case("capability", "capability", 0),
    Case("fw ver", "firmware_version", 0),
    Case("fw", "firmware_info", 0),
    Case("fw get_info", "firmware_info", 0),
    Case("sn", "serial_number", 0),
    Case("mac", "mac_address", 0),
    Case("mac get", "mac_address", 0),
    Case("ipaddr get", "ip_address", 0),
    Case("message get", "message", 0),
    Case("deviceMSG", "network_device_message", 0),
    Case("oem get", "oem_data", 0),
    Case("oem get 0x01", "oem_data", 0),
    Case("port_info get", "port_info", 0),
    Case("pname get", "product_name", 0),
    # Identity on a board that refuses, fails or answers short.
    Case("deviceID", None, 255, faults="code=0xB1 status=1"),
    Case("capability", None, 255, faults="code=0x10 status=2"),
    Case("fw ver", None, 2, faults="code=0xA6 status=1"),
    Case("fw", None, 2, faults="code=0xE5 status=1"),
    Case("sn", None, 2, faults="code=0xE3 status=1"),
    Case("mac", None, 2, faults="code=0xE7 status=3"),
    Case("ipaddr get", None, 2, faults="code=0xE8 status=1"),
    Case("message get", None, 2, faults="code=0xE1 status=1"),
    Case("deviceMSG", None, 255, faults="group=0x10 code=0x03 status=5"),
    Case("oem get", None, 2, faults="code=0xEA status=2"),
    Case("port_info get", None, 2, faults="code=0xEB status=1"),
    Case("pname get", None, 2, faults="code=0xED status=1"),
    Case("sn", None, 255, faults="code=0xE3 swap-echo"),
    Case("mac", None, 255, faults="code=0xE7 wrong-echo"),
    Case("sn", None, 255, faults="fail-write"),
    Case("sn", None, 255, faults="fail-read"),
    Case("sn", None, 255, faults="no-answer"),
    Case("sn", "serial_number", 255, faults="short-read=12"),
    Case("sn", "serial_number", 0, faults="short-read=21"),
    Case("fw ver", "firmware_version", 0, faults="version=0"),
    # No driver, a malformed KVX_PORT, refused forms, print-only words.
    Case("deviceID", None, 255, port=None),
    Case("sn", None, 1, port="usb:0"),
    Case("sn", None, 1, port="sim:board,fsat"),
    Case("", None, 1),
    Case("help", None, 1),
    Case("help session", None, 1),
    Case("Reset", None, 1),
    Case("oem update", None, 1),
    Case("mac update 0x00 0x5a 0x11 1 2 3", None, 1),
    Case("test", None, 1),
    Case("configID 7749 1f3d", "config_id", 1, shown_only=True,
         fields={"product_id": "7749", "vendor_id": "1f3d"}),
    Case("configID ABCDEFGHIJKLMNOPQ v", "config_id", 1, shown_only=True,
         fields={"product_id": "ABCDEFGHIJKLMNO"}),
    Case("fw update", None, 1),
    Case("fw update no-such-file.bin", None, 1),
    Case("dflash list " + IMAGE, "dataflash_image", 1, shown_only=True,
         fields={"file": IMAGE, "image.serial_number": "KVX0000000001", "image.chip": "M054"}),
    Case("dflash list " + IMAGE + " m4", None, 1),
    Case("dflash list no-such-file.bin", None, 1),
    Case("sn", None, 1, options=("--json", "--json"), text_status=0),
    Case("sn verbose", "serial_number", 0, traced=True),
    Case("pname update \udcff\udcfeZQ1-name-far-too-long-for-its-field-of-thirty-two", None, 1),
    # Several boards.
    Case("fan get speed", "fans", 0, options=("--json", "--board", "all"), boards=3),
    Case("sn", "serial_number", 0, options=("--json", "-b", "2"), boards=3),
    Case("temp set 50 100 0", ["temperature", None], 2, options=("--json", "--board", "all"),
         boards=2,
         faults="board=1 code=0xF4 status=1"),
    Case("sn", None, 1, options=("--json", "--board", "7"), boards=2),
    Case("sn", None, 1, options=("--json", "--board", "x")),
    Case("df_gen -i {images}/aprom.bin -o out.bin -v 010406", None, 1,
         options=("--json", "--board", "all")),
    Case("sn verbose", None, 255, faults="code=0xE3 swap-echo", traced=True),
    # The other words: a valid document, the result given as a record once the word is converted.
    Case("beep get", "beeper", 0),
    Case("beep on", "beeper", 0),
    Case("led 0 on 1 off", "leds", 0),
    Case("fan get speed", "fans", 0),
    Case("temp set 50 100 0", "temperature", 0),
    Case("update_boot_flag 0", "sent", 0),
    Case("clr_disk_status", "sent", 0),
    Case("write_disk_status 0 1 OK", "sent", 0),
    Case("update_conf", "sent", 0),
    Case("sn update KVX0000000042", "read_back", 0, fields={"agree": True}),
    Case("sn update KVX0000000042", "read_back", 255, faults="code=0xE2 short-read=15",
         fields={"agree": False}),
    Case("alias update rack-7", "read_back", 0),
    Case("pname update ZQ1", "read_back", 0),
    Case("mac update 0x02 0x5a 0x11 0x01 0x02 0x03", "read_back", 0),
    Case("oem update 0x00 0x01 LS3A5000", "read_back", 0),
    Case("reset", "sent", 0),
    Case("rldrom", "sent", 0),
    Case("raprom", "sent", 0),
    Case("flashmode", "flash_mode", 0, fields={"running": "aprom"}),
    Case("continue", None, 255),
    Case("test write Hello123", "sent", 0, fields={"sent_hex": "48656c6c6f313233"}),
    Case("test read", "test_read", 0),
    Case("test read", "test_read", 255, faults="no-answer", fields={"returned_bytes": 0}),
    Case("test read", "test_read", 255, faults="short-read=4", fields={"returned_bytes": 4}),
    Case("login kv0 583104", "network_user", 0, fields={"operation": "login", "user": "kv0"},
         hidden=(2,)),
    Case("login kv0 wrong", None, 255, hidden=(2,)),
    Case("change user kv0 kv1", "network_user", 0, fields={"operation": "change_user"}),
    Case("change pwd kv0 123456", "network_user", 0, fields={"operation": "change_password"},
         hidden=(3,)),
    Case("session check", "session_check", 0, fields={"verdict": "established"}),
    Case("session check", "session_check", 2, faults="group=0xbe code=0x12 status=1",
         fields={"verdict": "refused"}),
    Case("session check kv\udcff", "session_check", 2, fields={"user": "kv\ufffd"}),
    Case("session check", "session_check", 0, faults="group=0xbe code=0x18 own-data",
         fields={"verdict": "established", "data_message": "differs", "data_answered_bytes": 16}),
    Case("session check", "session_check", 255, faults="group=0xbe code=0x18 short-read=24",
         fields={"verdict": "failed", "data_message": "cut_short"}),
    Case("session check", "session_check", 255, faults="group=0xbe code=0x18 bad-code",
         fields={"verdict": "failed", "data_message": "unprotected"}),
    Case("session check kv0 583104", None, 1, hidden=(3,)),
    # An option after the command word: refused before any board is reached.
    Case("sn update KVX0000000099 --board 2", None, 1),
    Case("login kv0 583104 -b 1", None, 1, hidden=(2,)),
    Case("write_raid_status 0x12 0x34 0x56 0x78 0 0 0 3 0 0 0 1 0", "sent", 0),
    Case("write_pcie_info 0 1 4", "sent", 0),
    Case("write_disk_model 0 1 0x53 0x54", "sent", 0),
    Case("write_disk_sn 0 1 0x41 0x42", "sent", 0),
    Case("write_disk_info 0 1 0 " + WRITE_DISK_INFO, "sent", 0),
    Case("write_raid_info " + WRITE_RAID_INFO, "sent", 0),
    Case("raid get index", "raid_index", 0),
    Case("raid get info 12345678", "raid_info", 0),
    Case("raid get status 12345678", "raid_status", 0),
    Case("raid get info 87654321", None, 2),
    Case("fan get speed", None, 2, faults="code=0xF3 status=1"),
    Case("led 0 on", None, 2, faults="code=0xF1 status=3"),
    Case("pcie get info 0", "pcie_info", 0),
    Case("disk get status 0 1", "disk_status", 0),
    Case("disk get model 0 1", "disk_model", 0),
    Case("disk get sn 0 1", "disk_serial_number", 0),
    Case("disk get info 0 1", "disk_info", 0),
    Case("target get", "update_targets", 0),
    Case("target update 0x1f3d 1 0 {images}/aprom.bin", None, 255),
    Case("dflash get dump.bin", "dataflash_dump", 0,
         fields={"file": "dump.bin", "length_bytes": 4096,
                 "image.serial_number": "KVX0000000001"}),
    Case("dflash get dump.bin", None, 255, faults="code=0xC4 status=1"),
    Case("dflash update " + IMAGE, "dataflash_update", 0,
         fields={"file": IMAGE, "length_bytes": 4096, "agree": True}),
    Case("dflash update " + IMAGE, None, 255, faults="code=0xC4 status=1"),
    Case("fw update {images}/aprom.bin", "image_transfer", 0,
         fields={"target": "aprom", "length_bytes": 10804, "transferred": True}),
    Case("fw update {images}/aprom.bin 100", "image_transfer", 0, fields={"transferred": False}),
    Case("df_gen -i {images}/aprom.bin -o out.bin -v 010406 -f {images}/adapter.cfg",
         "generated_image", 0,
         fields={"length_bytes": 4096, "image.chip": "M054", "image.firmware.version_mid": 4}),
    Case("df_gen -i {images}/aprom.bin -o out.bin -v 010406 -d m4", "generated_image", 0,
         fields={"length_bytes": 12288, "image.chip": "M487", "image.oem": None}),
    Case("df_gen -i no-such-file.bin -o out.bin -v 010406", None, 255),
    Case("df_gen_json -j {images}/board.json -b out.bin", "generated_image", 0,
         fields={"file": "out.bin", "length_bytes": 4096}),
    Case("df_gen_json -j no-such-file.json -b out.bin", None, 255),
]


def no_key_twice(pairs):
    keys = [k for k, _ in pairs]
    duplicates = {k for k in keys if keys.count(k) > 1}
    if duplicates:
        raise ValueError("keys given twice: %s" % sorted(duplicates))
    return dict(pairs)


def setup(description, program):
    """The command line's folders, a validator of the schema it names, and the program's path."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--bin", required=True, help="folder of the built " + program)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--images", required=True, help="the sample images folder")
    args = parser.parse_args()
    with open(args.schema) as f:
        schema = json.load(f, object_pairs_hook=no_key_twice)
    Draft202012Validator.check_schema(schema)
    return (args, Draft202012Validator(schema),
            os.path.abspath(os.path.join(args.bin, program)))


def run(kvx_cli, args, port, cwd):
    env = dict(os.environ)
    env.pop("KVX_PORT", None)
    if port == "board":
        env["KVX_PORT"] = "sim:" + os.path.join(cwd, "board") + ",fast"
    elif port is not None and port.startswith("boards="):
        env["KVX_PORT"] = "sim:" + os.path.join(cwd, "board") + "," + port + ",fast"
    elif port is not None:
        env["KVX_PORT"] = port
    p = subprocess.run([kvx_cli] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout, p.stderr


def fresh_copy(template, top, name, kvx_cli, boards):
    cwd = os.path.join(top, name)
    if boards:
        # A rack is made with its board count; the copy of the one board cannot grow one.
        os.makedirs(cwd)
        status, _, err = run(kvx_cli, ["sn"], "boards=%d" % boards, cwd)
        if status != 0:
            sys.exit("json_documents: no rack could be made: %s" % err.decode())
    else:
        shutil.copytree(template, os.path.join(cwd, "board"))
    return cwd


def check(case, kvx_cli, template, top, number, validator, images):
    words = case.words.format(images=images).split()
    name = " ".join(case.options + [case.words]) + (" [%s]" % case.faults if case.faults else "")
    problems = []

    runs = {}
    text_options = [o for o in case.options if o != "--json"]
    for mode, options in (("json", case.options), ("text", text_options)):
        cwd = fresh_copy(template, top, "%d-%s" % (number, mode), kvx_cli, case.boards)
        if case.faults:
            with open(os.path.join(cwd, "board", "faults"), "w") as f:
                f.write(case.faults + "\n")
        port = "boards=%d" % case.boards if case.boards else case.port
        runs[mode] = run(kvx_cli, options + words, port, cwd)
    status, out, err = runs["json"]
    text_status, _, text_err = runs["text"]

    if status != case.exit_status or text_status != case.text_status:
        problems.append("exit status %d with --json, %d without; expected %d, %d" %
                        (status, text_status, case.exit_status, case.text_status))
    if case.traced:
        text_out = runs["text"][1]
        if text_err or err != text_out:
            problems.append("standard error is not what standard output shows without --json:"
                            "\n%r\n%r" % (err, text_out))
    elif err != text_err:
        problems.append("standard error differs from the run without --json:\n%r\n%r" %
                        (err, text_err))
    if not out.endswith(b"}\n"):
        problems.append("standard output does not end with the document's line break: %r" %
                        out[-40:])
    try:
        document = json.loads(out.decode("utf-8"), object_pairs_hook=no_key_twice)
    except ValueError as e:
        return name, problems + ["standard output is not one JSON text (%s):\n%s" %
                                 (e, out.decode("utf-8", "replace"))]

    for error in validator.iter_errors(document):
        problems.append("schema: %s at %s" % (error.message, "/".join(map(str, error.path))))
    program = document.get("kvx_cli", {})
    if program.get("exit_status") != status:
        problems.append("the document says exit status %r" % program.get("exit_status"))
    # Bytes that are not UTF-8 (given through surrogate escapes) read as U+FFFD each.
    shown = [os.fsencode(w).decode("utf-8", "replace") for w in case.options + words]
    for i in case.hidden:
        shown[len(case.options) + i] = HIDDEN
    if program.get("argv", [None])[1:] != shown:
        problems.append("argv %r" % program.get("argv"))
    if "all" in case.options:
        entries = document.get("boards", [])
        if [e.get("board", {}).get("index") for e in entries] != list(range(case.boards or 0)):
            problems.append("not one entry per board in index order")
        results = [e.get("result") for e in entries]
    else:
        results = [document.get("result")]
    expected = case.kind if isinstance(case.kind, list) else [case.kind] * len(results)
    for result, expected_kind in zip(results, expected):
        kind = result.get("kind") if isinstance(result, dict) else None
        if kind != expected_kind:
            problems.append("result kind %r, expected %r" % (kind, expected_kind))
        for field, value in case.fields.items():
            found = result
            for key in field.split("."):
                found = found.get(key) if isinstance(found, dict) else None
            if found != value:
                problems.append("result field %s is not %r" % (field, value))
    messages = document.get("messages", []) + [
        m for e in document.get("boards", []) for m in e.get("messages", [])]
    if status != 0 and not case.shown_only and not messages:
        problems.append("no message for exit status %d" % status)
    if problems:
        problems.append("document:\n" + out.decode("utf-8", "replace"))
    return name, problems


def main():
    args, validator, kvx_cli = setup(__doc__.splitlines()[0], "kvx_cli")

    failed = 0
    with tempfile.TemporaryDirectory(prefix="kvx-json-") as top:
        # One board made once; every run gets a copy of it as it was made.
        template = os.path.join(top, "template")
        status, _, err = run(kvx_cli, ["sn"], "sim:" + template + ",fast", top)
        if status != 0:
            sys.exit("json_documents: no virtual board could be made: %s" % err.decode())
        # Host status records for the reads to find.
        for words in BOARD_RECORDS:
            status, _, err = run(kvx_cli, words.split(), "sim:" + template + ",fast", top)
            if status != 0:
                sys.exit("json_documents: %s: exit status %d: %s" % (words, status, err.decode()))
        for number, case in enumerate(CASES):
            name, problems = check(case, kvx_cli, template, top, number, validator,
                                   os.path.abspath(args.images))
            if problems:
                failed += 1
                print("FAIL %s\n  %s" % (name, "\n  ".join(problems)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
