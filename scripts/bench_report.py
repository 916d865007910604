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
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    found = {}
    for row in data["benchmarks"]:
        if row.get("error_occurred"):
            found[plain_name(row["run_name"])] = {"error": row.get("error_message", "")}
            continue
        if row.get("run_type") == "aggregate" and row.get("aggregate_name") != "median":
            continue
        name = plain_name(row["run_name"])
        found[name] = {
            "ns": row["real_time"] * TO_NS[row["time_unit"]],
            "peak": row.get("peak_heap_bytes"),
            "label": row.get("label", ""),
        }
    return found


def human(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def comparisons():
    rows = [("parse_info", "parse_info.floor", "floor", 1.10),
            ("send_spool", "send_spool.floor", "floor", 1.10),
            ("send_spool", "send_spool.maildir", "Maildir delivery", 1.50),
            ("send_tcp", "send_tcp.floor", "floor", 1.10)]
    for op in ("list", "doctor"):
        for run in ("steady", "first"):
            for n in SIZES:
                rows.append((f"{op}_{run}/{n}", f"{op}_{run}.floor/{n}", "floor", 1.10))
    rows.append(("to_json_list/10000", "to_json_list.plain/10000", "plain writer", 2.0))
    rows.append(("suite_parallel", "suite_parallel.slowest_check", "slowest check alone", 1.3))
    return rows


def main():
    source, out_dir = sys.argv[1], sys.argv[2]
    found = medians(source)
    misses = 0
    print(f"{'operation':<28} {'median':>10}  {'against':<22} {'median':>10} {'ratio':>6} {'target':>7}")
    for op, base, what, target in comparisons():
        a, b = found.get(op), found.get(base)
        if not a or not b or "error" in a or "error" in b:
            problem = (a or {}).get("error") or (b or {}).get("error") or "not run"
            print(f"{op:<28} {'-':>10}  {what:<22} {'-':>10} {'-':>6} {target:>6.2f}x  ({problem})")
            continue
        ratio = a["ns"] / b["ns"]
        verdict = "" if ratio <= target else "  MISSED"
        misses += ratio > target
        label = f"  ({b['label']})" if b["label"] else ""
        print(f"{op:<28} {human(a['ns']):>10}  {what:<22} {human(b['ns']):>10} {ratio:>6.2f} "
              f"{target:>6.2f}x{verdict}{label}")

    print()
    print("per perch, medians (us), and peak heap per run (KB)")
    series = [f"{op}_{run}{floor}" for op in ("list", "doctor") for run in ("steady", "first")
              for floor in ("", ".floor")]
    print(f"{'perches':>8} " + " ".join(f"{s:>20}" for s in series))
    table = []
    for n in SIZES:
        cells = []
        for s in series:
            row = found.get(f"{s}/{n}")
            cells.append(row["ns"] / n / 1e3 if row and "ns" in row else None)
        table.append((n, cells))
        print(f"{n:>8} " + " ".join(f"{c:>20.1f}" if c is not None else f"{'-':>20}" for c in cells))
    for op in ("list", "doctor"):
        rows = [found.get(f"{op}_steady/{n}") for n in SIZES]
        peaks = " ".join(f"{n}: {r['peak'] / 1024:.0f}" if r and r.get("peak") is not None else f"{n}: -"
                         for n, r in zip(SIZES, rows))
        print(f"{op} steady peak heap (KB)   {peaks}")
        small, large = found.get(f"{op}_steady/100"), found.get(f"{op}_steady/10000")
        if small and large and "ns" in small and "ns" in large:
            growth = (large["ns"] / 10000) / (small["ns"] / 100)
            verdict = "" if growth <= 1.3 else "  MISSED"
            misses += growth > 1.3
            print(f"{op} steady per-perch cost, 10,000 against 100: {growth:.2f} (target 1.30){verdict}")
    full, plain = found.get("list_steady_full_spools/100"), found.get("list_steady/100")
    if full and plain and full.get("peak") is not None and plain.get("peak") is not None:
        print(f"list peak heap with spools 50 times fuller: {full['peak'] / 1024:.0f} KB "
              f"against {plain['peak'] / 1024:.0f} KB")

    data = os.path.join(out_dir, "per_perch.dat")
    with open(data, "w", encoding="utf-8") as f:
        f.write("# perches " + " ".join(series) + "\n")
        for n, cells in table:
            f.write(f"{n} " + " ".join("NaN" if c is None else f"{c:.3f}" for c in cells) + "\n")
    plot = os.path.join(out_dir, "per_perch.png")
    lines = []
    for i, s in enumerate(series):
        style = "dashtype 2" if s.endswith(".floor") else "dashtype 1"
        lines.append(f"'{data}' using 1:{i + 2} with linespoints {style} title '{s}'")
    script = "\n".join([
        "set terminal pngcairo size 1000,640",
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
