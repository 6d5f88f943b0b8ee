#!/usr/bin/env python3
"""Turns the benchmark's JSON output and latency lines into the comparison table."""
import json
import sys

FLOORS = {
    "plain_daily": "floor_one_write",
    "plain_encoded": "floor_one_write",
    "ext_text": "floor_text_record",
    "ext_xml": "floor_xml_record",
    "ext_xml_ct_ud": "floor_xml_ct_ud",
    "peer_spdlog_flush": "floor_one_write",
    "peer_log4cplus": "floor_one_write",
    "peer_boost_log": "floor_one_write",
    "peer_log4cxx_xml": "floor_one_write",
}
PEERS = ["peer_spdlog_flush", "peer_log4cplus", "peer_log4cxx_xml", "peer_boost_log"]


def main(results_path, latency_path):
    with open(results_path) as f:
        results = json.load(f)
    median = {}
    allocs = {}
    # In the order the scenarios are registered (the runs themselves are interleaved).
    runs = sorted(results["benchmarks"],
                  key=lambda run: (run["family_index"], run["per_family_instance_index"]))
    for run in runs:
        if run.get("aggregate_name") != "median":
            continue
        name = run["run_name"]
        median[name] = run["real_time"] if "threads:" in name else run["cpu_time"]
        if run["time_unit"] == "us":
            median[name] *= 1000.0
        allocs[name] = run.get("allocs_per_call")

    print("%s, %s" % (results["context"]["date"], results["context"]["host_name"]))
    print("%-26s %10s %12s %8s %7s  %s" %
          ("scenario", "ns/call", "calls/s", "allocs", "floor", "vs peers: spdlog log4cplus log4cxx boost"))
    for name, ns in median.items():
        # Google Benchmark's threaded time per call is already the wall time divided by the
        # calls of all threads: its inverse is the aggregate rate.
        rate = 1e9 / ns
        floor = FLOORS.get(name)
        floor_text = "%.2fx" % (ns / median[floor]) if floor in median else ""
        if name.startswith("threads_") and "threads_floor_mutex" not in name:
            twin = name.replace(name.split("/")[0], "threads_floor_mutex")
            if twin in median:
                floor_text = "%.2fx" % (ns / median[twin])
        peers = ""
        if name.startswith(("plain_", "ext_")):
            peers = " ".join("%.2fx" % (ns / median[p]) if p in median else "-" for p in PEERS)
        a = allocs.get(name)
        print("%-26s %10.1f %12.0f %8s %7s  %s" %
              (name, ns, rate, "" if a is None else "%.2f" % a, floor_text, peers))

    print()
    print("latency per call, 8 threads on one logger (us): p50 p99 p99.9 max")
    with open(latency_path) as f:
        for line in f:
            if line.startswith("LATENCY "):
                row = json.loads(line[len("LATENCY "):])
                print("%-26s %8.2f %8.2f %8.2f %9.2f" %
                      (row["name"], row["p50"], row["p99"], row["p999"], row["max"]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
