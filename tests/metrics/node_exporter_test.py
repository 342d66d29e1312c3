#!/usr/bin/env python3
"""kvx_metrics through the real engine: Debian's prometheus-node-exporter serves a virtual rack's
metrics file with only its textfile collector; the scrape must carry every board's readings, the
hostile serial numbers intact, the failing board as down, and no textfile parse error. promtool,
where installed, checks the file and the example alert rules, and that the alerts fire."""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

EXPORTER = "prometheus-node-exporter"
REPLACEMENT = "\ufffd"

# Serial numbers as kvx_sim takes them (\\ and \xNN escapes), and the label value a scrape shows.
HOSTILE = [
    (r'Q"B\\\x0a\x01\x9b\xff\xc3', 'Q\\"B\\\\\\n' + REPLACEMENT * 4),
    (r"\xc2\x85\xe2\x82\xac\x7f}\x00", REPLACEMENT + "\u20ac" + REPLACEMENT + "}"),
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(args, env=None, check=True):
    r = subprocess.run(args, env=env, capture_output=True, text=True, errors="replace",
                       timeout=120)
    if check and r.returncode != 0:
        fail("%s: exit %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_exporter(textfiles, log):
    """The exporter on a free loopback port, or None when it never served."""
    for _ in range(5):
        port = free_port()
        proc = subprocess.Popen(
            [EXPORTER, "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + textfiles],
            stdout=log, stderr=log)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=2).read()
                return proc, port
            except OSError:
                time.sleep(0.1)
        proc.kill()
        proc.wait()
    return None, None


def scrape(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=10) as r:
        return r.read().decode("utf-8")


def samples(text):
    """{(name, ((label, value), ...)): value} of a scrape; label values unescaped."""
    out = {}
    pattern = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
    label = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')
    for line in text.splitlines():
        if line.startswith("#") or not line:
            continue
        m = pattern.match(line)
        if not m:
            fail("scrape line not understood: %r" % line)
        labels = tuple(sorted((k, v.replace('\\"', '"').replace("\\n", "\n")
                                .replace("\\\\", "\\"))
                              for k, v in label.findall(m.group(2) or "")))
        out[(m.group(1), labels)] = float(m.group(3))
    return out


def board_values(metrics, name, board, **extra):
    key = (name, tuple(sorted([("board", str(board))] + list(extra.items()))))
    return metrics.get(key)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--rules", required=True)
    args = ap.parse_args()
    if shutil.which(EXPORTER) is None:
        fail(EXPORTER + " is not installed (scripts/install-deps.sh installs it)")
    cli = os.path.join(args.bin, "kvx_cli")
    sim = os.path.join(args.bin, "kvx_sim")
    metrics_tool = os.path.join(args.bin, "kvx_metrics")

    with tempfile.TemporaryDirectory() as tmp:
        rack = os.path.join(tmp, "rack")
        textfiles = os.path.join(tmp, "textfile")
        os.mkdir(textfiles)
        env = dict(os.environ, KVX_PORT="sim:%s,boards=3,fast" % rack)
        run([cli, "sn"], env)
        for board, (sn, _) in enumerate(HOSTILE):
            run([sim, "set", rack, str(board), "sn=" + sn, "fw=1.4%d" % (5 + 2 * board)])
        # What kvx_cli reads of each board before the third stops answering.
        fans = {}
        for doc in json.loads(run([cli, "--json", "--board", "all", "fan", "get", "speed"],
                                  env).stdout)["boards"]:
            fans[doc["board"]["index"]] = [f["speed_rpm"] for f in doc["result"]["fans"]]
        with open(os.path.join(rack, "faults"), "w") as f:
            f.write("board=2 no-answer\n")

        prom = os.path.join(textfiles, "kvx.prom")
        r = run([metrics_tool, "--output", prom], env, check=False)
        if r.returncode != 2:
            fail("kvx_metrics: exit %d (expected 2: a board down)\n%s" % (r.returncode, r.stderr))
        if r.stderr != "kvx_metrics: board 02 did not answer\n":
            fail("kvx_metrics: standard error %r" % r.stderr)

        with open(os.path.join(tmp, "exporter.log"), "w") as log:
            proc, port = start_exporter(textfiles, log)
            if proc is None:
                log.flush()
                fail("the node exporter did not serve:\n" +
                     open(os.path.join(tmp, "exporter.log")).read())
            try:
                text = scrape(port)
            finally:
                proc.terminate()
                proc.wait(timeout=10)
        m = samples(text)

        expect = [
            (("node_textfile_scrape_error", ()), 0),
            (("kvx_boards", ()), 3),
            (("kvx_metrics_run_success", ()), 0),
            (("kvx_board_up", (("board", "2"),)), 0),
        ]
        for board in (0, 1):
            info = ("kvx_board_info", tuple(sorted({
                "board": str(board), "serial_number": HOSTILE[board][1]
                .replace('\\"', '"').replace("\\n", "\n").replace("\\\\", "\\"),
                "device_id": "0x05121F3D", "firmware_version": "01.4%d" % (5 + 2 * board),
                "chip": "m054", "chip_id": "0x00000000"}.items())))
            expect += [
                (("kvx_board_up", (("board", str(board)),)), 1),
                (info, 1),
                (("kvx_board_in_loader", (("board", str(board)),)), 0),
                (("kvx_beeper_alarm", (("board", str(board)),)), 0),
                (("kvx_fans_installed", (("board", str(board)),)), len(fans[board])),
            ]
            for fan, rpm in enumerate(fans[board]):
                expect.append((("kvx_fan_speed_rpm",
                                (("board", str(board)), ("fan", str(fan)))), rpm))
        for key, value in expect:
            if m.get(key) != value:
                fail("%s: %r, expected %r\nscrape:\n%s" % (key, m.get(key), value, text))
        if any(name == "kvx_board_info" and ("board", "2") in labels for name, labels in m):
            fail("the board that did not answer has an info sample")
        if any(name == "kvx_temperature_celsius" for name, _ in m):
            fail("a temperature without configured limits")

        promtool = shutil.which("promtool")
        if promtool is None:
            print("promtool not installed: the node exporter's parse was the check")
        else:
            with open(prom) as f:
                r = subprocess.run([promtool, "check", "metrics"], stdin=f, capture_output=True,
                                   text=True, timeout=60)
            if r.returncode != 0 or r.stdout.strip() or r.stderr.strip():
                fail("promtool check metrics: exit %d\n%s%s" % (r.returncode, r.stdout, r.stderr))
            run([promtool, "check", "rules", args.rules])
            # The alerts fire on the series kvx_metrics writes.
            rules_test = os.path.join(tmp, "alert_rules_test.yml")
            with open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                   "alert_rules_test.yml")) as f:
                text = f.read().replace("RULES", os.path.abspath(args.rules))
            with open(rules_test, "w") as f:
                f.write(text)
            run([promtool, "test", "rules", rules_test])
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
