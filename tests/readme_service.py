#!/usr/bin/env python3
"""Runs the README's service example exactly as printed: the blocks marked
<!-- service:file PATH --> are written, those marked <!-- service:sh --> run in order in a
scratch directory whose HOME has logtrace installed under ~/.local (from the build under
test, as "Building a host" installs it), with the build's compiler and sanitizer flags in
CXX, CXXFLAGS and LDFLAGS. Then:
- the printed program is examples/service.cpp byte for byte;
- the day's plain log holds each worker's five request lines and the start and stop lines,
  and nothing else; the day's XML document passes xmllint --noout and holds the info,
  warning and error records and no debug ones (the level the program set filters them);
- each line of a block marked <!-- service:output --> is a line of what the shell step
  before it printed (each matched by a line of its own, in any order, as threads and
  files interleave). Dates, times of day and UTC offsets stand for any: 2026-12-26 and
  20261226, SAT, 11:17:48.003 and +08:00 match those of the run. A line "..." stands for
  lines left out;
- the built program, where it cannot write its log, exits with 1 and says why.
Usage: readme_service.py SOURCE_DIR BUILD_DIR WORK_DIR CXX CXXFLAGS [MARKDOWN...]
(the markdown files are read in the order given; the default is SOURCE_DIR/README.md)."""
import datetime
import glob
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from readme_blocks import blocks

WORKERS, REQUESTS = 4, 5

# What stands for any value in a shown output line.
PLACEHOLDERS = [
    (re.compile(r"\d{2}:\d{2}:\d{2}\.\d{3}([+-]\d{2}:\d{2})?"), "TIME"),
    (re.compile(r"\d{4}-\d{2}-\d{2}"), "DATE"),
    (re.compile(r"(?<=_)\d{8}(?=\.)"), "DATE"),
    (re.compile(r"\b(MON|TUE|WED|THU|FRI|SAT|SUN)\b"), "DAY"),
]


def normalised(line):
    for pattern, placeholder in PLACEHOLDERS:
        line = pattern.sub(placeholder, line)
    return line


def missing_lines(shown, printed):
    """The shown lines that the printed output lacks, each printed line matching once."""
    left = [normalised(line) for line in printed.splitlines()]
    missing = []
    for line in shown.splitlines():
        if line == "...":
            continue
        if normalised(line) in left:
            left.remove(normalised(line))
        else:
            missing.append(line)
    return missing


def run_steps(steps, work, env):
    """Runs the shell steps, checking each one's shown output; an error text or None."""
    printed = None
    for kind, path, text in steps:
        if kind == "file":
            os.makedirs(os.path.dirname(os.path.join(work, path)), exist_ok=True)
            with open(os.path.join(work, path), "w") as f:
                f.write(text)
        elif kind == "sh":
            print("$ " + text.strip().replace("\n", "\n$ "), flush=True)
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=work, env=env,
                                  stdout=subprocess.PIPE, text=True)
            print(done.stdout, end="", flush=True)
            if done.returncode != 0:
                return "the step failed (%d)" % done.returncode
            printed = done.stdout
        elif kind == "output":
            if printed is None:
                return "an output block follows no shell step"
            missing = missing_lines(text, printed)
            if missing:
                return "the step printed none of these shown lines:\n" + "\n".join(missing)
            printed = None
        else:
            return "unknown block kind %s" % kind
    return None


def plain_messages(path):
    """The messages of a plain log's lines; None when a line is no log line."""
    with open(path, "rb") as f:
        lines = f.read().decode().split("\r\n")
    messages = []
    for line in lines[:-1]:
        match = re.fullmatch(r"\d{2}:\d{2}:\d{2}:\d{3} \|  (.*)", line)
        if not match:
            return None
        messages.append(match.group(1))
    return messages if lines[-1] == "" else None


def check_plain(messages):
    served = sorted(re.sub(r" \d+ ms$", "", m) for m in messages if " served in " in m)
    expected = sorted("worker %d: request %d served in" % (w, r)
                      for w in range(1, WORKERS + 1) for r in range(1, REQUESTS + 1))
    if served != expected:
        return "the request lines are not each worker's %d: %s" % (REQUESTS, served)
    others = sorted(m for m in messages if " served in " not in m)
    if others != ["service started with %d workers" % WORKERS, "service stopped"]:
        return "lines besides the requests: %s" % others
    return None


def check_records(records):
    levels = sorted(set(level for level, _ in records))
    if levels != [2, 4, 8]:  # info, warning and error; debug (1) filtered out
        return "levels %s, not info, warning and error: %s" % (levels, records)
    if any("received" in message for _, message in records):
        return "a debug record was written: %s" % records
    return None


def check_logs(work, days):
    """The day's two logs (both days' when the run crossed midnight) and what they hold."""
    found = [d for d in glob.glob(os.path.join(work, "**", "logs"), recursive=True)
             if not d.startswith(os.path.join(work, "home"))]
    if len(found) != 1:
        return "one logs directory expected, found %s" % found
    logs = found[0]
    names = sorted(os.listdir(logs))
    pairs = [["events_%s.xml" % day, "service_%s.log" % day] for day in days]
    expected = pairs + ([sorted(pairs[0] + pairs[1])] if len(pairs) == 2 else [])
    if names not in expected:
        return "%s holds %s, expected %s" % (logs, names, " or ".join(map(str, expected)))
    messages, records = [], []
    for name in names:
        path = os.path.join(logs, name)
        if name.endswith(".log"):
            lines = plain_messages(path)
            if lines is None:
                return "%s holds what is no log line" % path
            messages += lines
        else:
            if subprocess.run(["xmllint", "--noout", path]).returncode != 0:
                return "%s is not well-formed" % path
            records += [(int(ln.findtext("lv")), ln.findtext("dt"))
                        for ln in ElementTree.parse(path).getroot().iter("ln")]
    return check_plain(messages) or check_records(records)


def check_failure(work, program):
    """The program where logs/ cannot be made: status 1, and the reason on stderr."""
    where = os.path.join(work, "unwritable")
    os.makedirs(where)
    open(os.path.join(where, "logs"), "w").close()  # a file where the directory would go
    done = subprocess.run([program], cwd=where, stderr=subprocess.PIPE, text=True)
    if done.returncode != 1 or not re.match(r"cannot log: .*logs/service_\d{8}\.log: ",
                                            done.stderr):
        return "with no logs directory: status %d, %r" % (done.returncode, done.stderr)
    return None


def main(source, build, work, cxx, cxxflags, pages):
    texts = []
    for page in pages:
        with open(page) as f:
            texts.append(f.read())
    steps = blocks(texts, "service")
    with open(os.path.join(source, "examples", "service.cpp")) as f:
        program = f.read()
    printed = [text for kind, path, text in steps if kind == "file" and path.endswith(".cpp")]
    if printed != [program]:
        print("the README does not print examples/service.cpp once as it is")
        return 1
    if not any(kind == "output" for kind, _, _ in steps):
        print("the README shows no output of the example")
        return 1

    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(home)
    subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(home, ".local")],
                   check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, HOME=home, CXX=cxx, CXXFLAGS=cxxflags, LDFLAGS=cxxflags)
    first_day = datetime.date.today()
    error = run_steps(steps, work, env)
    days = sorted({first_day.strftime("%Y%m%d"), datetime.date.today().strftime("%Y%m%d")})
    if not error:
        error = check_logs(work, days)
    if not error:
        built = [p for p in glob.glob(os.path.join(work, "*", "service"))
                 if os.path.isfile(p) and os.access(p, os.X_OK)]
        error = check_failure(work, built[0]) if len(built) == 1 else (
            "one built program expected, found %s" % built)
    if error:
        print(error)
        return 1
    print("the README's service was built, ran, and its logs read back as shown")
    return 0


if __name__ == "__main__":
    args = sys.argv[1:]
    if len(args) < 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*args[:5], args[5:] or [os.path.join(args[0], "README.md")]))
