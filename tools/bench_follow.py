#!/usr/bin/env python3
"""Measures logtrace-cat --follow on a growing XML document: a writer appends 200,000
records in ten chunks; after each chunk the follower's CPU time for it (from
/proc/PID/schedstat) and the time until it printed the chunk's last record are taken.
Usage: tools/bench_follow.py BUILD_DIR   (the bench build: build/bench)"""
import os
import subprocess
import sys
import tempfile
import time

CHUNKS = 10
PER_CHUNK = 20000


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


class LineCounter:
    """Counts the lines of a growing file, reading each byte once."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.count = 0

    def __call__(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        self.count += data.count(b"\n")
        return self.count


def main(build):
    cat = os.path.join(build, "bin", "logtrace-cat")
    writer_bin = os.path.join(build, "bin", "logtrace_follow_writer")
    with tempfile.TemporaryDirectory() as tmp:
        doc = os.path.join(tmp, "events.xml")
        out = os.path.join(tmp, "out.jsonl")
        writer = subprocess.Popen([writer_bin, doc, str(PER_CHUNK)], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        # The document exists (head and title) before the follower starts.
        writer.stdin.write("\n")
        writer.stdin.flush()
        writer.stdout.readline()
        with open(out, "w") as sink:
            follower = subprocess.Popen([cat, "--follow", "--json", doc], stdout=sink)
        lines = LineCounter(out)
        expected = PER_CHUNK
        while lines() < expected:
            time.sleep(0.001)
        print("chunk  records  follower CPU  per record  last record printed after")
        rows = []
        for chunk in range(1, CHUNKS):
            start_cpu = cpu_ns(follower.pid)
            writer.stdin.write("\n")
            writer.stdin.flush()
            writer.stdout.readline()
            written = time.monotonic()
            expected += PER_CHUNK
            while lines() < expected:
                time.sleep(0.0005)
            caught_up = time.monotonic() - written
            used = cpu_ns(follower.pid) - start_cpu
            rows.append(used / PER_CHUNK)
            print("%5d  %7d  %9.1f ms  %7.2f us  %8.1f ms" %
                  (chunk + 1, expected, used / 1e6, used / PER_CHUNK / 1e3, caught_up * 1e3))
        idle_start = cpu_ns(follower.pid)
        time.sleep(2)
        idle = cpu_ns(follower.pid) - idle_start
        follower.terminate()
        follower.wait()
        writer.stdin.close()
        writer.wait()
        total = lines()
        print("records printed: %d of %d; idle for 2 s: %.2f ms of CPU; last chunk / first: %.2fx"
              % (total, expected, idle / 1e6, rows[-1] / rows[0]))
        return 0 if total == expected else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/bench"))
