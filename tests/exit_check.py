#!/usr/bin/env python3
"""Runs the exit and unload hosts, repeatedly, and checks what each left: it ended
normally, every XML document is well-formed (xmllint), and every record whose call
returned true is in its file once.

Usage: exit_check.py <repeats> <static rows> <work dir> <path prefix> <exit host> <unload host>
       <library> [emulator ...]
The path prefix goes in front of every path the hosts are given ("Z:" under Wine). With
<static rows> 0 the hosts' own static loggers (in the program and in a library of its own)
are left out: a call on a logger after its
destructor ran is what a thread that logs through the exit makes, which the library
makes harmless, but the language leaves undefined and UBSan reports (its vptr check)."""
import collections
import concurrent.futures
import re
import shutil
import subprocess
import sys
from pathlib import Path

RECORD = re.compile(rb"rec ([a-z0-9]+-[0-9]+);")


def check(run_dir, command, logs, name):
    """What went wrong in one run (nothing when it left what it should)."""
    failures = []
    try:
        result = subprocess.run(command, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        failures.append(f"{name}: hung")
        return failures
    if result.returncode != 0:
        failures.append(f"{name}: ended with {result.returncode}: {result.stderr[-500:]!r}")
        return failures
    # Whole lines only: the end of the process may cut the last acknowledgement's write.
    acks = (run_dir / "acks").read_bytes().decode().split("\n")[:-1]
    found = collections.Counter()
    for log in logs:
        path = run_dir / log
        if not path.exists():
            continue
        if log.endswith(".xml"):
            lint = subprocess.run(["xmllint", "--noout", str(path)], capture_output=True)
            if lint.returncode != 0:
                failures.append(f"{name}: {log} is not well-formed: {lint.stderr[:300]!r}")
        found.update(m.group(1).decode() for m in RECORD.finditer(path.read_bytes()))
    if not acks:
        failures.append(f"{name}: no call returned true")
    for ack in acks:
        if found[ack] != 1:
            failures.append(f"{name}: acknowledged record {ack} is in the files {found[ack]} times")
            break
    return failures


def main():
    repeats, static_rows, work, prefix, exit_host, unload_host, library = sys.argv[1:8]
    emulator = sys.argv[8:]
    work = Path(work)
    shutil.rmtree(work, ignore_errors=True)
    failures = []
    runs = []
    for form in ("plain", "text", "xml"):
        for who in ("shared", "static", "library"):
            if form == "plain" and who == "shared":
                continue  # the shared logger is an extended one
            if who != "shared" and static_rows == "0":
                continue
            for threads in (2, 8):
                log = "app.xml" if form == "xml" else "app.log"
                runs.append((f"{form} {who} {threads}",
                             [exit_host, form, who, str(threads)], [log]))
    runs.append(("unload", [unload_host, prefix + library], ["shared.xml", "own.xml"]))
    # The runs wait more than they work (under TSan each ends with the runtime's second
    # of sleep at exit), so a few go at once; each has a directory of its own.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        pending = []
        for name, command, logs in runs:
            for repeat in range(int(repeats)):
                run_dir = work / f"{name.replace(' ', '-')}-{repeat}"
                run_dir.mkdir(parents=True)
                argv = emulator + command + [prefix + str(run_dir)]
                pending.append(pool.submit(check, run_dir, argv, logs, f"{name} #{repeat}"))
        for run in pending:
            failures += run.result()
    for failure in failures:
        print(failure)
    print(f"{len(runs) * int(repeats)} runs, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
