"""The named levels of logtrace_marks.h, as every other place shows them: the docs'
table, the viewer's table, the reader's level_name and the lnav format, which Debian's lnav
runs headless over the reader's JSON Lines (one screen line per record, each named as the
header names it).

Usage: check_levels.py <source dir> <logtrace-cat> <example host> <work dir>"""
import json
import os
import re
import shutil
import subprocess
import sys

source, reader, example, work = sys.argv[1:5]
failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append(f"{what}: {detail}")


with open(os.path.join(source, "include", "logtrace_marks.h")) as f:
    header = f.read()
named = sorted((int(n), name.lower())
               for name, n in re.findall(r"#define LOGTRACE_LEVEL_(\w+) (\d+)UL", header))
check("the header names five levels", len(named) == 5, named)


def name_of(level):
    """The header's rule: the highest named level at or below, the lowest below them all."""
    below = [name for n, name in named if n <= level]
    return below[-1] if below else named[0][1]


# The levels page's table: a row per name with its number.
with open(os.path.join(source, "docs", "levels.md")) as f:
    readme = f.read()
rows = re.findall(r"^\| `LOGTRACE_LEVEL_(\w+)` \| (\d+) \| (\w+) \|", readme, re.M)
check("the levels page's table", sorted((int(n), name) for _, n, name in rows) == named,
      rows)

# The viewer's table (its chart, legend, rows and level choice use it).
with open(os.path.join(source, "tools", "viewer", "index.html")) as f:
    viewer = f.read()
table = re.search(r"const LEVELS = \[(.*?)\];", viewer, re.S)
entries = re.findall(r'\{name: "(\w+)", level: (\d+)', table.group(1)) if table else []
check("the viewer's table of levels", sorted((int(n), name) for name, n in entries) == named,
      entries)

# lnav, with its configuration in a home of its own.
if shutil.which("lnav") is None:
    print("lnav is not installed: its checks are skipped")
else:
    home = os.path.join(work, "home")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(home)
    env = dict(os.environ, HOME=home, TZ="UTC")
    env.pop("XDG_CONFIG_HOME", None)
    fmt = os.path.join(source, "tools", "lnav", "logtrace.json")
    subprocess.run(["lnav", "-i", fmt], env=env, check=True, capture_output=True, cwd=work)

    def lnav(*args):
        return subprocess.run(["timeout", "60", "lnav", "-n", *args], env=env, cwd=work,
                              check=True, capture_output=True, text=True).stdout

    # Every level from 0 to 40 (and a large one), as the reader writes a record.
    levels = list(range(41)) + [4294967295]
    synthetic = os.path.join(work, "levels.jsonl")
    with open(synthetic, "w") as f:
        for i, level in enumerate(levels):
            f.write(json.dumps({
                "file": "events_20261222.xml", "date": "2026-12-22",
                "time": f"10:00:{i % 60:02d}.000", "level": level, "color": 3,
                "user_data": 7, "encoded": False, "message": f"record {i}",
                "id": f"events_20261222.xml/2026-12-22T10:00:00.000/{i}",
                "timestamp": f"2026-12-22T10:{i // 60:02d}:{i % 60:02d}.000+08:00"}) + "\n")
    shown = lnav("-c", ";SELECT level, log_level FROM logtrace_json",
                 "-c", ":write-csv-to -", synthetic).splitlines()
    expected = ["level,log_level"] + [f"{level},{name_of(level)}" for level in levels]
    check("lnav's level of each number", shown == expected,
          "\n".join(f"{a} / {b}" for a, b in zip(shown, expected) if a != b))

    # The reader's output for the example host's files: one screen line per record, with
    # its time, the name of its level and its message; the other fields stay for the SQL.
    logs = os.path.join(work, "logs")
    subprocess.run([example, logs], check=True, capture_output=True)
    files = sorted(os.path.join(logs, n) for n in os.listdir(logs)
                   if n.startswith(("events_", "app_")))
    records = subprocess.run([reader, "--json", *files], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    # And a record with a thread context, as the reader gives one.
    with_context = json.loads(records[-1])
    with_context.update(context={"request": "42", "user": "ann"}, message="with a context",
                        level=8, level_name=name_of(8), user_data=None)
    records.append(json.dumps(with_context, separators=(",", ":")))
    spool = os.path.join(work, "events.jsonl")
    with open(spool, "w") as f:
        f.write("\n".join(records) + "\n")
    screen = lnav(spool).splitlines()
    check("one screen line per record", len(screen) == len(records),
          "\n".join(screen))
    line = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\w+) +(.*)$")
    for text, record in zip(screen, map(json.loads, records)):
        m = line.match(text)
        # A plain line has no level: lnav shows its default, info.
        want = name_of(record["level"]) if record["level"] is not None else "info"
        check("a record's screen line", m is not None and m.group(1) == want and
              m.group(2) == record["message"], f"{text!r} for {record}")
        # The reader names the level as the header does.
        check("the reader's level_name", record["level_name"] == (
            None if record["level"] is None else name_of(record["level"])), record)
    columns = lnav("-c", ";SELECT file, color, user_data FROM logtrace_json WHERE level = 5",
                   "-c", ":write-csv-to -", spool).splitlines()
    check("the hidden fields are there for the SQL",
          len(columns) == 2 and re.search(r"/events_\d{8}\.xml,4,504$", columns[1]), columns)

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
