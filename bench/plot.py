#!/usr/bin/python3
"""Draws bench.json: CPU per message and p99 latency against the offered rate, one panel
per machine mode (quiet, busy) and figure, one colour per subscriber, a solid line without
and a dashed line with the rosout node attached. The flat-out scenario is placed at the
rate that the publisher reached.
Usage: plot.py bench.json bench.png (Debian's python3-matplotlib)."""

import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

LABELS = {"raw": "raw subscriber (limit)", "roscpp": "roscpp subscriber"}
FIGURES = (("cpu_us_per_msg", "CPU per delivered message", "µs (user + sys)"),
           ("latency_p99_us", "p99 one-way latency", "µs"))


def main(json_path, png_path):
    with open(json_path) as f:
        report = json.load(f)
    scenarios = report["scenarios"]
    modes = list(dict.fromkeys(sc["machine"] for sc in scenarios))
    fig, axes = plt.subplots(len(FIGURES), len(modes), figsize=(5.5 * len(modes), 4.2 * len(FIGURES)), squeeze=False)
    colours = {sub: f"C{i}" for i, sub in enumerate(report["subscribers"])}
    for col, mode in enumerate(modes):
        for rosout in (False, True):
            group = [sc for sc in scenarios if sc["machine"] == mode and sc["rosout"] == rosout]
            if not group:
                continue
            for sub in report["subscribers"]:
                points = []
                for sc in group:
                    m = report["medians"][sc["name"]][sub]
                    if "error" in m or m.get("publisher_rate") is None:
                        continue
                    points.append((m["publisher_rate"],) + tuple(m.get(key) for key, _, _ in FIGURES))
                points = sorted(p for p in points if None not in p)
                if not points:
                    continue
                label = LABELS.get(sub, sub) + (", rosout" if rosout else "")
                for row in range(len(FIGURES)):
                    axes[row][col].plot([p[0] for p in points], [p[row + 1] for p in points], marker="o",
                                        color=colours[sub], linestyle="--" if rosout else "-", label=label)
        for row, (_, title, unit) in enumerate(FIGURES):
            ax = axes[row][col]
            ax.set_xscale("log")
            ax.set_yscale("log")
            ax.set_xlabel("offered rate, msg/s (rightmost: flat out)")
            ax.set_ylabel(unit)
            ax.set_title(f"{title}, {mode} machine")
            ax.grid(True, which="both", alpha=0.3)
            ax.legend(fontsize=7)
    m = report["machine"]
    busy = f"; busy: 2 CPUs shared with 2 busy loops" if "busy" in modes else ""
    fig.suptitle(f"{m['cpu']}, {m['cores']} cores; median of {report['repeats']} runs of "
                 f"{report['duration_s']:g} s{busy}", fontsize=9)
    fig.tight_layout()
    fig.savefig(png_path, dpi=100)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
