#!/usr/bin/env python3
"""CPU time of the client's unchanging entry panel against the least program that draws one
full-window textured quad a frame, and against the same program drawing its quad with the
painter's textured program (the one pass of the client's idle frame).

Run inside an X server (xvfb-run -a -s "-screen 0 1280x1024x24"), from the repository root after
building lumora, lumora_idle_quad and lumora_swapcount:
python3 bench/idle/measure.py [build-dir] [runs] [seconds]
Each program starts alone, settles for a few seconds, then its CPU seconds (user + system, every
thread, from /proc) and its swaps are counted over the measured seconds (10 by default). The
swap counts show whether all paced alike. The programs take turns; each
run's figures are shown, then the medians."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
settle = 5.0
counter = os.path.join(build, "bench", "liblumora_swapcount.so")
client = os.path.join(build, "src", "main", "lumora")
quad = os.path.join(build, "bench", "lumora_idle_quad")
work = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "work")
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        # The command name may hold spaces; the fields after it are fixed.
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def swaps(path):
    with open(path, "rb") as count:
        return int.from_bytes(count.read(8).ljust(8, b"\0"), "little")


def measure(command, cwd):
    with tempfile.NamedTemporaryFile(prefix="lumora-swaps-") as count:
        env = dict(os.environ, LD_PRELOAD=counter, LUMORA_SWAPCOUNT_FILE=count.name)
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(settle)
            cpu, swapped, start = cpu_seconds(process.pid), swaps(count.name), time.monotonic()
            time.sleep(seconds)
            cpu = cpu_seconds(process.pid) - cpu
            rate = (swaps(count.name) - swapped) / (time.monotonic() - start)
        finally:
            process.terminate()
            process.wait(timeout=20)
    return cpu, rate


def per_swap_ms(cpu, rate):
    return cpu * 1000.0 / (rate * seconds) if rate > 0 else float("nan")


# The programs take turns, so that a change in the machine's load between runs weighs on all
# alike. On a loaded machine none keeps 60 frames a second; the CPU time per swap still compares.
client_swaps, quad_swaps, painter_swaps, ratios, painter_ratios = [], [], [], [], []
for run in range(runs):
    quad_cpu, quad_rate = measure([quad], None)
    painter_cpu, painter_rate = measure([quad, "--painter-program"], None)
    client_cpu, client_rate = measure([client], work)
    client_ms, quad_ms = per_swap_ms(client_cpu, client_rate), per_swap_ms(quad_cpu, quad_rate)
    painter_ms = per_swap_ms(painter_cpu, painter_rate)
    client_swaps.append(client_ms)
    quad_swaps.append(quad_ms)
    painter_swaps.append(painter_ms)
    ratios.append(client_ms / quad_ms)
    painter_ratios.append(client_ms / painter_ms)
    print(f"run {run + 1}: client {client_cpu:.2f} CPU s ({client_rate:.1f} swaps/s), "
          f"quad {quad_cpu:.2f} CPU s ({quad_rate:.1f} swaps/s), painter's quad {painter_cpu:.2f} CPU s "
          f"({painter_rate:.1f} swaps/s); per swap {client_ms:.2f} ms against {quad_ms:.2f} ms, ratio "
          f"{ratios[-1]:.2f}; against {painter_ms:.2f} ms, ratio {painter_ratios[-1]:.2f}", flush=True)

print(f"idle {seconds:g} s, median of {runs}: per swap {statistics.median(client_swaps):.2f} ms against "
      f"{statistics.median(quad_swaps):.2f} ms, ratio {statistics.median(ratios):.2f}; against the painter's "
      f"quad {statistics.median(painter_swaps):.2f} ms, ratio {statistics.median(painter_ratios):.2f}")
