#!/usr/bin/env python3
"""Reads kiv_bench's JSON: prints each operation's median beside its floor, the per-perch cost of
list and doctor for every home size and their peak heap, and plots per-perch cost with gnuplot.

Usage: bench_report.py BENCHMARKS_JSON OUTPUT_DIR
"""
import json
import re
import os
import subprocess
import sys

SIZES = [10, 100, 1000, 10000]
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def plain_name(run_name):
    """The benchmark's name without Google Benchmark's suffixes."""
    return re.sub(r"/(manual_time|repeats:\d+)", "", run_name)


def medians(path):
    """Each benchmark's median counters: operation_ns, <baseline>_ns, <baseline>_ratio, ..."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    found = {}
    for row in data["benchmarks"]:
        name = plain_name(row["run_name"])
        if row.get("error_occurred"):
            found[name] = {"error": row.get("error_message", "")}
            continue
        if row.get("run_type") == "aggregate" and row.get("aggregate_name") != "median":
            continue
        found[name] = {key: value for key, value in row.items() if isinstance(value, (int, float))}
        found[name]["label"] = row.get("label", "")
    return found


def human(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def comparisons():
    """(benchmark, baseline counter, what the baseline is, target ratio)"""
    rows = [("parse_info", "floor", "floor", 1.10),
            ("send_spool", "floor", "floor", 1.10),
            ("send_spool", "maildir", "Maildir delivery", 1.50),
            ("send_tcp", "floor", "floor", 1.10)]
    for op in ("list", "doctor"):
        for run in ("steady", "first"):
            for n in SIZES:
                rows.append((f"{op}_{run}/{n}", "floor", "floor", 1.10))
    rows.append(("to_json_list/10000", "plain", "plain writer", 2.0))
    rows.append(("suite_parallel", "slowest_check", "slowest check alone", 1.3))
    return rows


def per_perch_us(row, key, perches):
    return row[key] / perches / 1e3 if row and key in row else None


def main():
    source, out_dir = sys.argv[1], sys.argv[2]
    found = medians(source)
    misses = 0
    print(f"{'operation':<28} {'median':>10}  {'against':<22} {'median':>10} {'ratio':>6} {'target':>7}")
    for op, base, what, target in comparisons():
        row = found.get(op)
        if not row or "error" in row or f"{base}_ratio" not in row:
            problem = (row or {}).get("error") or "not run"
            print(f"{op:<28} {'-':>10}  {what:<22} {'-':>10} {'-':>6} {target:>6.2f}x  ({problem})")
            continue
        ratio = row[f"{base}_ratio"]
        verdict = "" if ratio <= target else "  MISSED"
        misses += ratio > target
        label = f"  ({row['label']})" if row["label"] else ""
        print(f"{op:<28} {human(row['operation_ns']):>10}  {what:<22} {human(row[f'{base}_ns']):>10} "
              f"{ratio:>6.2f} {target:>6.2f}x{verdict}{label}")

    print()
    print("per perch, medians (us); each floor measured beside its operation")
    series = [(f"{op}_{run}", key) for op in ("list", "doctor") for run in ("steady", "first")
              for key in ("operation_ns", "floor_ns")]
    titles = [name + (".floor" if key == "floor_ns" else "") for name, key in series]
    print(f"{'perches':>8} " + " ".join(f"{t:>20}" for t in titles))
    table = []
    for n in SIZES:
        cells = [per_perch_us(found.get(f"{name}/{n}"), key, n) for name, key in series]
        table.append((n, cells))
        print(f"{n:>8} " + " ".join(f"{c:>20.1f}" if c is not None else f"{'-':>20}" for c in cells))
    print()
    for op in ("list", "doctor"):
        rows = [found.get(f"{op}_steady/{n}") for n in SIZES]
        peaks = "  ".join(f"{n}: {r['peak_heap_bytes'] / 1024:.0f}"
                          if r and "peak_heap_bytes" in r else f"{n}: -"
                          for n, r in zip(SIZES, rows))
        print(f"{op} steady, peak heap per run (KB)  {peaks}")
        small = per_perch_us(found.get(f"{op}_steady/100"), "operation_ns", 100)
        large = per_perch_us(found.get(f"{op}_steady/10000"), "operation_ns", 10000)
        if small and large:
            growth = large / small
            verdict = "" if growth <= 1.3 else "  MISSED"
            misses += growth > 1.3
            print(f"{op} steady, per-perch cost at 10,000 over that at 100: {growth:.2f} "
                  f"(target 1.30){verdict}")
    full, plain = found.get("list_steady_full_spools/100"), found.get("list_steady/100")
    if full and plain and "peak_heap_bytes" in full and "peak_heap_bytes" in plain:
        print(f"list, peak heap with spools 50 times fuller: {full['peak_heap_bytes'] / 1024:.0f} KB "
              f"against {plain['peak_heap_bytes'] / 1024:.0f} KB")

    data = os.path.join(out_dir, "per_perch.dat")
    with open(data, "w", encoding="utf-8") as f:
        f.write("# perches " + " ".join(titles) + "\n")
        for n, cells in table:
            f.write(f"{n} " + " ".join("NaN" if c is None else f"{c:.3f}" for c in cells) + "\n")
    plot = os.path.join(out_dir, "per_perch.png")
    lines = []
    for i, title in enumerate(titles):
        style = "dashtype 2" if title.endswith(".floor") else "dashtype 1"
        # An operation and its floor share a colour.
        lines.append(f"'{data}' using 1:{i + 2} with linespoints {style} linecolor {i // 2 + 1} "
                     f"linewidth 2 title '{title}'")
    script = "\n".join([
        "set terminal pngcairo size 1000,640 noenhanced",
        f"set output '{plot}'",
        "set title 'list and doctor: cost per perch (medians; floors dashed)'",
        "set xlabel 'perches in the owlery'",
        "set ylabel 'microseconds per perch'",
        "set logscale xy",
        "set key outside right",
        "set grid",
        "plot " + ", ".join(lines),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print()
    print(f"plot: {os.path.abspath(plot)}")
    print(f"raw:  {os.path.abspath(source)}")
    print(f"{misses} target(s) missed")


if __name__ == "__main__":
    main()
