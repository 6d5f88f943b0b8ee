#!/usr/bin/env python3
"""Turns the benchmark's JSON output into the comparison table."""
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


def main(results_path):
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
        median[name] = run["cpu_time"]
        if run["time_unit"] == "us":
            median[name] *= 1000.0
        allocs[name] = run.get("allocs_per_call")

    print("%s, %s" % (results["context"]["date"], results["context"]["host_name"]))
    print("%-26s %10s %12s %8s %7s  %s" %
          ("scenario", "ns/call", "calls/s", "allocs", "floor", "vs peers: spdlog log4cplus log4cxx boost"))
    for name, ns in median.items():
        rate = 1e9 / ns
        floor = FLOORS.get(name)
        floor_text = "%.2fx" % (ns / median[floor]) if floor in median else ""
        peers = ""
        if name.startswith(("plain_", "ext_")):
            peers = " ".join("%.2fx" % (ns / median[p]) if p in median else "-" for p in PEERS)
        a = allocs.get(name)
        print("%-26s %10.1f %12.0f %8s %7s  %s" %
              (name, ns, rate, "" if a is None else "%.2f" % a, floor_text, peers))



if __name__ == "__main__":
    main(sys.argv[1])
