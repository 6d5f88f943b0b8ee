#!/usr/bin/env python3
"""Measures logtrace-cat reading whole files, in one sitting: a 2,000,000-record XML document
that the logger wrote and an extended text log of the same records, against
`xmllint --stream --noout` and `cat` of the same file (the limit of reading it at all); eight
documents written at the same time, merged; the document compressed; a gzip bomb; then the
follower's CPU per record (tools/bench_follow.py). Each reading's output lines are counted
(a pipe into `wc -l`), its time and CPU time are the best of RUNS runs, its memory the
largest peak resident set of them. Usage: tools/bench_read.py BUILD_DIR   (the bench build: build/bench)"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RECORDS = 2000000
MERGED = 8
RUNS = 5


def write(writer, path, records, *form):
    """A writer that writes `records` records to `path` (one burst) when told."""
    return subprocess.Popen([writer, path, str(records)] + list(form), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)


def once(argv, report):
    """One run: seconds, CPU seconds, peak RSS (KiB), exit status, lines printed. GNU time
    runs the reader, so that its peak is the reader's own, not that of a copy of this
    script before the exec."""
    start = time.monotonic()
    reader = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M", "-o", report] + argv,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    counter = subprocess.Popen(["wc", "-l"], stdin=reader.stdout, stdout=subprocess.PIPE)
    reader.stdout.close()
    status = reader.wait()
    seconds = time.monotonic() - start
    lines = int(counter.communicate()[0])
    with open(report) as f:
        fields = f.read().split()[-3:]  # after "Command exited with non-zero status N"
    return seconds, float(fields[0]) + float(fields[1]), int(fields[2]), status, lines


def measure(argv, report):
    """The best of RUNS runs (the machine may be busy with other work), and the largest
    peak."""
    runs = [once(argv, report) for _ in range(RUNS)]
    return (min(r[0] for r in runs), min(r[1] for r in runs), max(r[2] for r in runs),
            runs[0][3], runs[0][4])


def main(build):
    cat = os.path.join(build, "bin", "logtrace-cat")
    writer = os.path.join(build, "bin", "logtrace_follow_writer")
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        doc = os.path.join(tmp, "events.xml")
        text = os.path.join(tmp, "events.log")
        pieces = [os.path.join(tmp, "part%d.xml" % i) for i in range(MERGED)]
        writers = [write(writer, doc, RECORDS), write(writer, text, RECORDS, "text")]
        writers += [write(writer, piece, RECORDS // MERGED) for piece in pieces]
        for process in writers:  # all at once: the pieces' records interleave in time
            process.stdin.write("\n")
            process.stdin.flush()
        for process in writers:
            process.stdout.readline()
            process.stdin.close()
            process.wait()
        subprocess.run("gzip -c '%s' > '%s.gz'" % (doc, doc), shell=True, check=True)
        # 1 GiB of zeros in 1024 members of 1 MiB each.
        bomb = os.path.join(tmp, "bomb.gz")
        member = subprocess.run("head -c 1048576 /dev/zero | gzip -c", shell=True, check=True,
                                stdout=subprocess.PIPE).stdout
        with open(bomb, "wb") as f:
            f.write(member * 1024)

        report = os.path.join(tmp, "time.txt")

        def row(name, argv, size):
            seconds, cpu, rss, status, lines = measure(argv, report)
            rows.append((name, size, seconds, cpu, rss, status, lines))
            return seconds, cpu

        size = os.path.getsize(doc)
        subprocess.run(["cat", doc, text] + pieces, stdout=subprocess.DEVNULL)  # cached
        row("cat events.xml", ["cat", doc], size)
        xmllint = row("xmllint --stream --noout events.xml",
                      ["xmllint", "--stream", "--noout", doc], size)
        plain = row("logtrace-cat events.xml", [cat, doc], size)
        json = row("logtrace-cat --json events.xml", [cat, "--json", doc], size)
        text_size = os.path.getsize(text)
        row("cat events.log", ["cat", text], text_size)
        row("logtrace-cat events.log", [cat, text], text_size)
        row("logtrace-cat --json events.log", [cat, "--json", text], text_size)
        merged_size = sum(os.path.getsize(p) for p in pieces)
        row("logtrace-cat --json part0..7.xml (merged)", [cat, "--json"] + pieces, merged_size)
        row("gzip -dc events.xml.gz", ["gzip", "-dc", doc + ".gz"], size)
        row("logtrace-cat --json events.xml.gz", [cat, "--json", doc + ".gz"], size)
        row("logtrace-cat bomb.gz (1 GiB of zeros)", [cat, bomb], os.path.getsize(bomb))

    print("%-42s %7s %7s %7s %7s %8s %6s %8s" %
          ("reading (best of %d)" % RUNS, "MB", "s", "MB/s", "CPU s", "peak MiB", "status",
           "lines"))
    for name, size, seconds, cpu, rss, status, lines in rows:
        print("%-42s %7.1f %7.3f %7.1f %7.3f %8.1f %6d %8d" %
              (name, size / 1e6, seconds, size / 1e6 / seconds, cpu, rss / 1024, status, lines))
    print("records written: %d to each of events.xml and events.log, %d to each of %d parts"
          % (RECORDS, RECORDS // MERGED, MERGED))
    print("logtrace-cat against xmllint --stream --noout on events.xml: %.2fx (text), "
          "%.2fx (--json) as fast; in CPU time %.2fx and %.2fx"
          % (xmllint[0] / plain[0], xmllint[0] / json[0], xmllint[1] / plain[1],
             xmllint[1] / json[1]))
    sys.stdout.flush()
    follow = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__),
                                                          "bench_follow.py"), build])
    return follow.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/bench"))
