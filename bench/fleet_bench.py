#!/usr/bin/env python3
"""Fleet figures, each run several times on fresh virtual racks; min and median wall times.

  fleet:  the collection's fleet playbook (kvx.rack.fleet_upgrade) over 8 local hosts with 4
          boards each at pause=20, forks 8, all hosts in one batch, against the same run over one
          host. Goal: the 8-host run within 1.3 times the one-host run.
  tools:  the fleet's kvx_upgrade runs without Ansible (8 racks at once against one): what the
          machine itself makes of 8 racks side by side, beside which the engine's share shows.
  plan:   kvx_upgrade --plan --parallel on a rack of 32 boards with every pause real, against
          kvx_upgrade --plan on a rack of one board. Goal: within 1.5 times.

  bench/fleet_bench.py --bin BUILD_DIR [--runs N] [--only fleet|tools|plan]

A release build gives the figures that matter (scripts/package.sh leaves one in build-package/).
Needs ansible-core (scripts/install-deps.sh). Takes about (runs x 1.5) minutes.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.join(HERE, "..", "ansible")


def sim_init(bin_dir, rack, boards):
    shutil.rmtree(rack, ignore_errors=True)
    subprocess.run([os.path.join(bin_dir, "kvx_sim"), "init", rack, "--boards", str(boards)],
                   check=True, stdout=subprocess.DEVNULL)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


# CPU seconds (user + system) of each timed run, by its wall time: on a shared machine the wall
# time of CPU-bound work grows with the others' load, the CPU time does not.
cpu_of = {}


def timed(argv, env, cwd):
    start, cpu = time.monotonic(), children_cpu()
    p = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    seconds = time.monotonic() - start
    cpu_of[seconds] = children_cpu() - cpu
    if p.returncode != 0:
        sys.exit("%s: exit status %d\n%s" % (" ".join(argv), p.returncode, p.stdout[-4000:]))
    return seconds


def fleet_run(top, bin_dir, hosts, parallel):
    racks = [os.path.join(top, "racks", "h%d" % i) for i in range(hosts)]
    for rack in racks:
        sim_init(bin_dir, rack, 4)
    inventory = os.path.join(top, "inventory.ini")
    with open(inventory, "w") as f:
        f.write("[kvx_fleet]\n")
        for i, rack in enumerate(racks):
            f.write("h%d ansible_connection=local kvx_port=sim:%s,boards=4,pause=20\n" % (i, rack))
        f.write("[kvx_fleet:vars]\nansible_python_interpreter=/usr/bin/python3\n")
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
               ANSIBLE_HOME=os.path.join(top, "home"),
               ANSIBLE_COLLECTIONS_PATH=os.path.join(top, "collections"), ANSIBLE_NOCOLOR="1")
    env.pop("KVX_PORT", None)
    return timed(["ansible-playbook", "-i", inventory, "-f", "8", "kvx.rack.fleet_upgrade",
                  "-e", "kvx_batch=%d" % hosts, "-e", "kvx_parallel=%d" % parallel], env, top)


def tools_run(top, bin_dir, hosts):
    """What the playbook runs on each host, without the engine: one kvx_upgrade per rack, all at
    once, each with the racks' port."""
    racks = [os.path.join(top, "racks", "h%d" % i) for i in range(hosts)]
    for rack in racks:
        sim_init(bin_dir, rack, 4)
    start, cpu = time.monotonic(), children_cpu()
    runs = [subprocess.Popen([os.path.join(bin_dir, "kvx_upgrade"), "--json", "--skip-current"],
                             env=dict(os.environ, KVX_PORT="sim:%s,boards=4,pause=20" % rack),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL) for rack in racks]
    statuses = [r.wait() for r in runs]
    seconds = time.monotonic() - start
    cpu_of[seconds] = children_cpu() - cpu
    if any(statuses):
        sys.exit("kvx_upgrade: exit statuses %r" % statuses)
    return seconds


def plan_run(top, bin_dir, boards):
    rack = os.path.join(top, "plan-rack")
    sim_init(bin_dir, rack, boards)
    env = dict(os.environ, KVX_PORT="sim:%s,boards=%d" % (rack, boards))
    argv = [os.path.join(bin_dir, "kvx_upgrade"), "--plan"] + (["--parallel"] if boards > 1 else [])
    return timed(argv, env, top)


def report(name, one, many, goal):
    ratio = min(many) / min(one)
    print("%s: one %.2f s (min) %.2f s (median); many %.2f s (min) %.2f s (median); "
          "ratio of the minima %.3f (goal %.2f) %s; CPU of the fastest runs %.1f s and %.1f s; "
          "load average %.1f" %
          (name, min(one), statistics.median(one), min(many), statistics.median(many), ratio, goal,
           "met" if ratio <= goal else "NOT met", cpu_of[min(one)], cpu_of[min(many)],
           os.getloadavg()[0]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=("fleet", "plan", "tools"))
    parser.add_argument("--parallel", type=int, default=0,
                        help="kvx_parallel of the fleet runs (0: each host's boards in turn)")
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    top = tempfile.mkdtemp(prefix="kvx-fleet-bench-")
    try:
        shutil.copytree(COLLECTION, os.path.join(top, "collections", "ansible_collections", "kvx",
                                                 "rack"),
                        ignore=shutil.ignore_patterns("tests", "__pycache__"))
        if args.only in (None, "plan"):
            one, many = [], []
            for _ in range(args.runs):
                one.append(plan_run(top, bin_dir, 1))
                many.append(plan_run(top, bin_dir, 32))
            report("plan, 32 boards --parallel against 1 board", one, many, 1.5)
        if args.only in (None, "fleet"):
            one, many = [], []
            for _ in range(args.runs):
                one.append(fleet_run(top, bin_dir, 1, args.parallel))
                many.append(fleet_run(top, bin_dir, 8, args.parallel))
            report("fleet playbook, 8 hosts x 4 boards against 1 host", one, many, 1.3)
        if args.only in (None, "tools"):
            one, many = [], []
            for _ in range(args.runs):
                one.append(tools_run(top, bin_dir, 1))
                many.append(tools_run(top, bin_dir, 8))
            report("the same kvx_upgrade runs without Ansible, 8 racks against 1", one, many, 1.3)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
