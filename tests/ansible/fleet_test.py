#!/usr/bin/env python3
"""The kvx.rack fleet playbook over five hosts, each with its own virtual rack of three boards.

Four hosts run through the local connection and find the tools on the PATH; the fifth is reached
through real SSH, as the user running the test, to a loopback sshd the test starts on a free port
with throwaway keys, and is given the tools' paths. Checks, in order:
  - check mode changes no byte of any rack's state and says every host would change;
  - the first run upgrades every board (a board found in its loader included): every host changed;
  - a second run writes nothing and reports changed=0 everywhere;
  - kvx_facts lists every board with the new firmware;
  - on fresh racks, a fault plan on one board of the first host fails that host with the board
    named, and with max_fail_percentage 0 the next batch never starts (its racks untouched).

Arguments: --bin BUILD_DIR --collection SOURCE_DIR. Needs Debian's ansible-core and, for the SSH
host, openssh-server (scripts/install-deps.sh installs both); without sshd that host is left out
with a message.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

OLD, NEW = "0x00010405", "0x00010406"
SERIAL_NUMBERS = ["KVX0000000001", "KVX0000000002", "KVX0000000003"]
FAIL_FIRMWARE = "board=1 code=0xA0 fail-write"  # the announcement of the image never arrives
SSHD = "/usr/sbin/sshd"

FACTS_PLAYBOOK = """\
- hosts: kvx_fleet
  gather_facts: false
  tasks:
    - kvx.rack.kvx_facts:
        executable: "{{ kvx_cli_executable | default(omit) }}"
        kvx_port: "{{ kvx_port }}"
    - ansible.builtin.copy:
        content: "{{ ansible_facts.kvx_boards | to_json }}"
        dest: "%s/{{ inventory_hostname }}.json"
      delegate_to: localhost
"""


def rack_state(rack):
    """Every file of a rack but its locks, with its bytes' digest."""
    state = {}
    for root, _, files in os.walk(rack):
        for name in files:
            if name == "lock" or name.endswith(".lock"):
                continue
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                state[os.path.relpath(path, rack)] = hashlib.sha256(f.read()).hexdigest()
    return state


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sshd:
    """A loopback sshd of the test's own: host key, client key and configuration in `top`."""

    def __init__(self, top):
        self.dir = os.path.join(top, "ssh")
        os.makedirs(self.dir)
        for key in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(self.dir, key)], check=True)
        self.key = os.path.join(self.dir, "client_key")
        shutil.copy(self.key + ".pub", os.path.join(self.dir, "authorized_keys"))
        self.port = free_port()
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write("ListenAddress 127.0.0.1\nPort %d\nHostKey %s/host_key\n"
                    "AuthorizedKeysFile %s/authorized_keys\nPidFile %s/sshd.pid\n"
                    "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                    "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                    "Subsystem sftp internal-sftp\n"
                    % (self.port, self.dir, self.dir, self.dir))
        argv = [SSHD, "-D", "-e", "-f", config]
        self.made_run_dir = False
        if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
            # As root sshd wants its privilege separation directory, which only its service makes:
            # it gets one on a /run of its own, in a mount namespace of its own. Where no namespace
            # can be made (a chroot, whose root is no mount point), the empty directory is made
            # and taken away again after.
            namespace = ["unshare", "--mount", "--propagation", "private"]
            if subprocess.run(namespace + ["true"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                argv = namespace + [
                    "sh", "-c", 'mount -t tmpfs -o mode=755 kvx-sshd /run && '
                    'mkdir -m 755 /run/sshd && exec "$@"', "sh"] + argv
            else:
                os.makedirs("/run/sshd", mode=0o755)
                self.made_run_dir = True
        self.log = open(os.path.join(self.dir, "sshd.log"), "w")
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        self.stop()
        with open(os.path.join(self.dir, "sshd.log")) as f:
            raise RuntimeError("sshd did not start:\n" + f.read())

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=20)
        self.log.close()
        if self.made_run_dir:
            os.rmdir("/run/sshd")


class Fleet:
    def __init__(self, top, bin_dir, collection, sshd):
        self.top = top
        self.bin = bin_dir
        self.hosts = ["h1", "h2", "h3", "h4"] + (["h5"] if sshd else [])
        self.racks = {h: os.path.join(top, "racks", h) for h in self.hosts}
        collections = os.path.join(top, "collections", "ansible_collections", "kvx")
        os.makedirs(collections)
        shutil.copytree(collection, os.path.join(collections, "rack"),
                        ignore=shutil.ignore_patterns("output", "__pycache__"))
        lines = ["[kvx_fleet]"]
        for h in self.hosts:
            port = "kvx_port=sim:%s,boards=3,fast" % self.racks[h]
            if h == "h5":
                lines.append(
                    "%s ansible_host=127.0.0.1 ansible_port=%d ansible_user=%s "
                    "ansible_ssh_private_key_file=%s ansible_ssh_common_args='-o "
                    "UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no' "
                    "kvx_upgrade_executable=%s/kvx_upgrade kvx_cli_executable=%s/kvx_cli %s"
                    % (h, sshd.port, os.environ.get("USER") or pwd_name(), sshd.key, bin_dir,
                       bin_dir, port))
            else:
                lines.append("%s ansible_connection=local %s" % (h, port))
        lines += ["[kvx_fleet:vars]", "ansible_python_interpreter=/usr/bin/python3"]
        self.inventory = os.path.join(top, "inventory.ini")
        with open(self.inventory, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.env = dict(os.environ)
        self.env.update(
            PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
            ANSIBLE_HOME=os.path.join(top, "home"),
            ANSIBLE_COLLECTIONS_PATH=os.path.join(top, "collections"),
            ANSIBLE_LOCAL_TEMP=os.path.join(top, "tmp"),
            ANSIBLE_NOCOLOR="1", ANSIBLE_FORCE_COLOR="0", ANSIBLE_HOST_KEY_CHECKING="False",
            ANSIBLE_RETRY_FILES_ENABLED="False", ANSIBLE_FORKS="5",
            ANSIBLE_PYTHON_INTERPRETER="/usr/bin/python3")
        self.env.pop("KVX_PORT", None)
        self.env.pop("ANSIBLE_CONFIG", None)

    def fresh_racks(self):
        for h in self.hosts:
            shutil.rmtree(self.racks[h], ignore_errors=True)
            sim(self.bin, "init", self.racks[h], "--boards", "3")

    def states(self):
        return {h: rack_state(self.racks[h]) for h in self.hosts}

    def play(self, *args):
        """Runs ansible-playbook; gives its exit status, output and each host's recap counts."""
        p = subprocess.run(["ansible-playbook", "-i", self.inventory] + list(args),
                           cwd=self.top, env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=900)
        recap = {}
        for m in re.finditer(r"^(\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+"
                             r"failed=(\d+)", p.stdout, re.M):
            recap[m.group(1)] = dict(ok=int(m.group(2)), changed=int(m.group(3)),
                                     unreachable=int(m.group(4)), failed=int(m.group(5)))
        return p.returncode, p.stdout, recap


def pwd_name():
    import pwd
    return pwd.getpwuid(os.geteuid()).pw_name


def sim(bin_dir, *args):
    subprocess.run([os.path.join(bin_dir, "kvx_sim")] + list(args), check=True,
                   stdout=subprocess.DEVNULL)


def board_version(fleet, host, board):
    out = subprocess.run([os.path.join(fleet.bin, "kvx_sim"), "show", fleet.racks[host],
                          str(board)], check=True, stdout=subprocess.PIPE, text=True).stdout
    m = re.search(r"^fw=\S+ +# version (\S+)", out, re.M)
    return m.group(1) if m else out


class Checks:
    def __init__(self):
        self.problems = []

    def expect(self, what, got, expected, output=""):
        if got != expected:
            self.problems.append("%s: %r, expected %r" % (what, got, expected))
            if output:
                self.problems.append(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--collection", required=True)
    args = parser.parse_args()
    if not shutil.which("ansible-playbook"):
        print("FAIL: ansible-playbook not found: scripts/install-deps.sh installs ansible-core")
        return 1
    bin_dir = os.path.abspath(args.bin)
    top = tempfile.mkdtemp(prefix="kvx-fleet-")
    sshd = None
    try:
        if os.access(SSHD, os.X_OK):
            sshd = Sshd(top)
        else:
            print("%s is not installed (openssh-server): the SSH host is left out" % SSHD)
        return run(Fleet(top, bin_dir, args.collection, sshd))
    finally:
        if sshd:
            sshd.stop()
        shutil.rmtree(top, ignore_errors=True)


def run(fleet):
    c = Checks()
    every = {h: 0 for h in fleet.hosts}
    batch_all = ["-e", "kvx_batch=%d" % len(fleet.hosts), "-e", "kvx_parallel=3"]
    fleet.fresh_racks()
    # A board left in its loader by an earlier transfer is recovered like the others.
    sim(fleet.bin, "set", fleet.racks["h2"], "0", "mode=loader")

    before = fleet.states()
    rc, out, recap = fleet.play("kvx.rack.fleet_upgrade", "--check", *batch_all)
    c.expect("check mode: exit status", rc, 0, out)
    c.expect("check mode: hosts changed", {h: recap.get(h, {}).get("changed") for h in every},
             {h: 1 for h in every}, out)
    c.expect("check mode: rack state", fleet.states(), before)
    c.expect("check mode: h2's board 00 planned from its loader",
             "board 00: loader -> 0x00010406, would upgrade_from_loader" in out, True, out)

    rc, out, recap = fleet.play("kvx.rack.fleet_upgrade", *batch_all)
    c.expect("first run: exit status", rc, 0, out)
    c.expect("first run: hosts changed and failed",
             {h: (recap.get(h, {}).get("changed"), recap.get(h, {}).get("failed")) for h in every},
             {h: (1, 0) for h in every}, out)
    c.expect("first run: board versions", {(h, b): board_version(fleet, h, b)
                                            for h in fleet.hosts for b in range(3)},
             {(h, b): "01.46" for h in fleet.hosts for b in range(3)})

    upgraded = fleet.states()
    rc, out, recap = fleet.play("kvx.rack.fleet_upgrade", *batch_all)
    c.expect("second run: exit status", rc, 0, out)
    c.expect("second run: hosts changed", {h: recap.get(h, {}).get("changed") for h in every},
             every, out)
    c.expect("second run: rack state", fleet.states(), upgraded)
    # Each host's boards are shown by the host, then once more in the summary.
    c.expect("second run: every board current",
             out.count(": 0x00010406 -> 0x00010406, current"), 2 * 3 * len(fleet.hosts), out)

    facts_dir = os.path.join(fleet.top, "facts")
    os.makedirs(facts_dir)
    playbook = os.path.join(fleet.top, "facts.yml")
    with open(playbook, "w") as f:
        f.write(FACTS_PLAYBOOK % facts_dir)
    rc, out, _ = fleet.play(playbook)
    c.expect("facts: exit status", rc, 0, out)
    for h in fleet.hosts:
        try:
            with open(os.path.join(facts_dir, h + ".json")) as f:
                facts = json.load(f)
        except (OSError, ValueError) as e:
            facts = str(e)
        c.expect("facts of " + h, facts, [
            dict(index=i, serial_number=SERIAL_NUMBERS[i], device_id="0x05121f3d",
                 firmware_version=NEW, firmware_text="01.46", found_in_loader=False)
            for i in range(3)])

    # Batches of two: the first holds the failing host, so the others never start.
    fleet.fresh_racks()
    with open(os.path.join(fleet.racks["h1"], "faults"), "w") as f:
        f.write(FAIL_FIRMWARE + "\n")
    fresh = fleet.states()
    rc, out, recap = fleet.play("kvx.rack.fleet_upgrade", "-e", "kvx_batch=2")
    c.expect("fault: exit status", rc, 2, out)
    c.expect("fault: h1's failure names its board",
             bool(re.search(r'fatal: \[h1\]: FAILED! => .*"msg": "board 01 \(SN KVX0000000002\): '
                            r'firmware_failed \(.+\); not started: board 00 \(SN KVX0000000001\)"',
                            out)), True, out)
    c.expect("fault: h1 failed (a failed task counts no change), h2 upgraded",
             [(recap.get(h, {}).get("failed"), recap.get(h, {}).get("changed"))
              for h in ("h1", "h2")], [(1, 0), (0, 1)], out)
    later = [h for h in fleet.hosts if h not in ("h1", "h2")]
    c.expect("fault: the next batch's racks", {h: rack_state(fleet.racks[h]) for h in later},
             {h: fresh[h] for h in later})
    c.expect("fault: the next batch's hosts ran nothing",
             [h for h in later if recap.get(h, {}).get("ok")], [], out)

    for p in c.problems:
        print(p)
    if c.problems:
        return 1
    print("fleet of %d hosts%s: check mode, first and second run, facts, a failed batch" %
          (len(fleet.hosts), " (h5 through ssh)" if "h5" in fleet.hosts else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
