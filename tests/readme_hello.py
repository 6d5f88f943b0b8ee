#!/usr/bin/env python3
"""Runs the "Building a host" steps (docs/building.md) exactly as printed: the files it shows are
written, its shell blocks run in order in a scratch directory (HOME inside it) that holds
logtrace's sources as logtrace/ and hello-tree/logtrace/ and the example as hello/ and
hello-tree/. Then each built program must have logged its line, and examples/hello.cpp
must be the program the README shows under "Using it".
Usage: readme_hello.py SOURCE_DIR WORK_DIR"""
import glob
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from readme_blocks import blocks


def main(source, work):
    with open(os.path.join(source, "README.md")) as f:
        readme = f.read()
    shown = re.search(r"^## Using it\n\n```cpp\n(.*?)```", readme, re.S | re.M)
    with open(os.path.join(source, "examples", "hello.cpp")) as f:
        if not shown or f.read() != shown.group(1):
            print("examples/hello.cpp is not the program the README shows under \"Using it\"")
            return 1
    with open(os.path.join(source, "docs", "building.md")) as f:
        steps = blocks([f.read()], "hello")
    if len([s for s in steps if s[0] == "sh"]) != 4 or len(steps) != 6:
        print("the marked steps of docs/building.md changed: %d found" % len(steps))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    for directory in ("home", "hello", "hello-tree"):
        os.makedirs(os.path.join(work, directory))
    os.symlink(os.path.abspath(source), os.path.join(work, "logtrace"))
    os.symlink(os.path.abspath(source), os.path.join(work, "hello-tree", "logtrace"))
    for directory in ("hello", "hello-tree"):
        shutil.copy(os.path.join(source, "examples", "hello.cpp"), os.path.join(work, directory))
    env = dict(os.environ, HOME=os.path.join(work, "home"))
    for kind, path, text in steps:
        if kind == "file":
            with open(os.path.join(work, path), "w") as f:
                f.write(text)
            continue
        print("$ " + text.strip().replace("\n", "\n$ "), flush=True)
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=work, env=env)
        if done.returncode != 0:
            print("the step failed (%d)" % done.returncode)
            return 1
    expected = {"hello": 1, "hello-tree": 1, ".": 2}  # the pkg-config way runs two programs
    for directory, count in expected.items():
        lines = []
        for log in glob.glob(os.path.join(work, directory, "logs", "app_*.log")):
            with open(log, "rb") as f:
                lines += [l for l in f.read().split(b"\r\n") if l.endswith(b"listening on port 8080")]
        if len(lines) != count:
            print("%s/logs: %d lines logged, %d expected" % (directory, len(lines), count))
            return 1
    print("all three ways built a host that logged its line")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
