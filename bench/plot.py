#!/usr/bin/python3
"""Draws bench.json: CPU per message and p99 latency against the offered rate, one line
per subscriber. The flat-out scenario is placed at the rate that the publisher reached.
Usage: plot.py bench.json bench.png (Debian's python3-matplotlib)."""

import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(json_path, png_path):
    with open(json_path) as f:
        report = json.load(f)
    fig, (cpu_ax, lat_ax) = plt.subplots(1, 2, figsize=(11, 4.2))
    for sub in report["subscribers"]:
        points = []
        for name, per_sub in report["medians"].items():
            m = per_sub[sub]
            if "error" in m or m.get("publisher_rate") is None:
                continue
            points.append((m["publisher_rate"], m.get("cpu_us_per_msg"), m.get("latency_p99_us"), name))
        points.sort()
        if not points:
            continue
        label = {"raw": "raw subscriber (limit)"}.get(sub, sub)
        cpu_ax.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=label)
        lat_ax.plot([p[0] for p in points], [p[2] for p in points], marker="o", label=label)
    for ax, title, unit in ((cpu_ax, "CPU per delivered message", "µs (user + sys)"),
                            (lat_ax, "p99 one-way latency", "µs")):
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("offered rate, msg/s (rightmost: flat out)")
        ax.set_ylabel(unit)
        ax.set_title(title)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend()
    m = report["machine"]
    fig.suptitle(f"{m['cpu']}, {m['cores']} cores; median of {report['repeats']} runs of "
                 f"{report['duration_s']:g} s", fontsize=9)
    fig.tight_layout()
    fig.savefig(png_path, dpi=110)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
