#!/usr/bin/env python3
"""First frame and idle memory of the client against the floor program.

Run inside an X server (xvfb-run -a -s "-screen 0 1280x1024x24"), from the
repository root after building lumora, lumora_firstframe_floor and
lumora_swapprobe: python3 bench/firstframe/measure.py [build-dir] [runs]
Each program runs with the swap probe preloaded, which ends it at its first
swap; the time from spawn to exit is its first frame. The idle size is the
resident size of the client five seconds after its start.

The script stays connected to the X server while it measures: an X server whose
last client leaves resets itself, and the next program's connection then waits
some 30 ms for the reset, which no desktop ever makes a client wait."""
import ctypes
import os
import statistics
import subprocess
import sys
import threading
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
probe = os.path.join(build, "bench", "liblumora_swapprobe.so")
client = os.path.join(build, "src", "main", "lumora")
floor = os.path.join(build, "bench", "lumora_firstframe_floor")
work = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "work")


def first_frame_ms(command, cwd):
    env = dict(os.environ, LD_PRELOAD=probe)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A blocking wait: a wait with a timeout polls with sleeps growing to 50 ms, which rounds
        # every time up to the next poll (31, 63, 113, 163 ms). A watchdog ends a hung run instead.
        watchdog = threading.Timer(60, process.kill)
        watchdog.start()
        process.wait()
        times.append((time.perf_counter() - start) * 1000.0)
        watchdog.cancel()
    return statistics.median(times)


def idle_rss_mb():
    process = subprocess.Popen([client], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(5)
    rss = 0
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) / 1024.0
    process.terminate()
    process.wait(timeout=20)
    return rss


xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
held = xlib.XOpenDisplay(None)
if not held:
    sys.exit("cannot connect to the X display: run under xvfb-run")
floor_ms = first_frame_ms([floor], None)
client_ms = first_frame_ms([client], work)
print(f"first frame, median of {runs}: floor {floor_ms:.1f} ms, client {client_ms:.1f} ms, ratio {client_ms / floor_ms:.2f}")
print(f"idle resident size of the client: {idle_rss_mb():.1f} MB")
xlib.XCloseDisplay(held)
