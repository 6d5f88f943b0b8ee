#!/usr/bin/env python3
"""Compares the files of two directories byte for byte, with the times of day of lines
and records (HH:MM:SS:mmm) taken out: two hosts ran the same calls a moment apart.
Usage: compare_logs.py DIR_A DIR_B"""
import os
import re
import sys

TIME = re.compile(rb"\d\d:\d\d:\d\d:\d\d\d")


def main(first, second):
    names = sorted(os.listdir(first))
    if names != sorted(os.listdir(second)) or not names:
        print("different files: %s / %s" % (names, sorted(os.listdir(second))))
        return 1
    status = 0
    for name in names:
        with open(os.path.join(first, name), "rb") as a, open(os.path.join(second, name), "rb") as b:
            if TIME.sub(b"T", a.read()) != TIME.sub(b"T", b.read()):
                print("%s differs" % name)
                status = 1
    print("%d files the same" % len(names) if status == 0 else "")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
