#!/usr/bin/env python3
"""Logs through the shared library from Python with ctypes, as a Python host would, and
reads the files back with logtrace-cat --json.
Usage: ctypes_host.py LIBRARY LOGTRACE_CAT DIRECTORY"""
import ctypes
import json
import os
import shutil
import subprocess
import sys

SLM_SINGLE = 0x20
SLX_SINGLE, SLX_XML, SLX_FILE = 0x80, 0x200, 0x40000
NO_COLOR, NO_USER_DATA = -1, -(2**63)


def main(library, reader, directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    lib = ctypes.CDLL(library)
    lib.logtrace_version.restype = ctypes.c_char_p
    lib.logtrace_plain_new.restype = ctypes.c_void_p
    lib.logtrace_plain_free.argtypes = [ctypes.c_void_p]
    lib.logtrace_plain_set_log_mark.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint,
                                                ctypes.c_char_p]
    lib.logtrace_plain_log.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.logtrace_ext_instance.restype = ctypes.c_void_p
    lib.logtrace_ext_set_log_mark.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint,
                                              ctypes.c_char_p]
    lib.logtrace_ext_set_level.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    lib.logtrace_ext_log.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_int, ctypes.c_longlong, ctypes.c_char_p]

    version = lib.logtrace_version().decode()
    assert version.count(".") == 2, version

    plain = lib.logtrace_plain_new()
    lib.logtrace_plain_set_log_mark(plain, SLM_SINGLE, 0,
                                    os.path.join(directory, "plain.log").encode())
    # Messages go through "%s": a Python string is never a format.
    for i in range(3):
        assert lib.logtrace_plain_log(plain, b"%s", ("from python %d %%d" % i).encode()) == 1
    lib.logtrace_plain_free(plain)

    shared = lib.logtrace_ext_instance()
    document = os.path.join(directory, "events.xml")
    lib.logtrace_ext_set_log_mark(shared, SLX_SINGLE | SLX_XML | SLX_FILE, 0, document.encode())
    lib.logtrace_ext_set_level(shared, 1)
    assert lib.logtrace_ext_log(shared, SLX_FILE, 5, 2, 42, b"%s", "caf\u00e9 <ok>".encode()) == 1
    assert lib.logtrace_ext_log(shared, SLX_FILE, 3, NO_COLOR, NO_USER_DATA, b"%s", b"bare") == 1

    out = subprocess.run([reader, "--json", os.path.join(directory, "plain.log"), document],
                         check=True, capture_output=True).stdout.decode()
    records = [json.loads(line) for line in out.splitlines()]
    messages = [r["message"] for r in records]
    assert messages[:3] == ["from python %d %%d" % i for i in range(3)] or \
        sorted(messages) == sorted(["from python %d %%d" % i for i in range(3)] +
                                   ["caf\u00e9 <ok>", "bare"]), messages
    rich = [r for r in records if r["message"] == "caf\u00e9 <ok>"]
    assert len(rich) == 1 and rich[0]["level"] == 5 and rich[0]["color"] == 2 and \
        rich[0]["user_data"] == 42, rich
    bare = [r for r in records if r["message"] == "bare"]
    assert len(bare) == 1 and bare[0]["color"] is None and bare[0]["user_data"] is None, bare
    assert len(records) == 5, records
    print("ok: %d records read back (library %s)" % (len(records), version))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
