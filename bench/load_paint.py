"""Whole-program loads: build/Project1 under its own Xvfb, driven as a person would (Alt+O, the
path typed into the dialog), timed by box_text_paint from the Enter it presses itself to the
first frame that shows the text, or, for a file the box refuses, to the error box. The display
has no window manager until then: the probe is one while it times, to hear the window's answers
to its pings, which go to the window manager alone.
Prints one line per file, medians of the runs: name, milliseconds, the longest unanswered
_NET_WM_PING in milliseconds, the program's resident memory just before Enter and its peak from
then on, in MiB.

Usage: load_paint.py PROGRAM PROBE RUNS [--refused] FILE..."""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "blackbox"))
from desktop import Desktop, wait_for  # noqa: E402


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def focus(desktop, window):
    """Without a window manager, a window takes the focus it is given."""
    desktop.run("xdotool", "windowfocus", "--sync", window)
    wait_for(lambda: desktop.run("xdotool", "getwindowfocus").strip() == window, 5,
             "the focus")


def type_path(desktop, program, path):
    """The open dialog up and Path typed into it, Enter not yet pressed; returns the main
    window."""
    window = program.wait_window()
    focus(desktop, window)
    # Out of the way of the dialogs, which stand in the middle of the screen.
    desktop.run("xdotool", "windowmove", "--sync", window, "0", "0")
    desktop.keys("alt+o")
    dialog = program.wait_window("Open", timeout=5)
    focus(desktop, dialog)
    desktop.keys("ctrl+a")
    desktop.type(path)
    return window


def time_load(desktop, executable, probe, path, refused):
    program = desktop.start(executable)
    try:
        window = type_path(desktop, program, path)
        pid = program.process.pid
        # The peak from here on: writing 5 sets it to what the program holds now.
        with open(f"/proc/{pid}/clear_refs", "w") as clear:
            clear.write("5")
        idle = memory_kib(pid, "VmRSS")
        until = ["--window", "Project1"] if refused else []
        result = subprocess.run([probe, window, *until], capture_output=True, timeout=150,
                                env={"PATH": "/usr/bin:/bin", "DISPLAY": desktop.display})
        if result.returncode != 0:
            raise RuntimeError(result.stderr.decode(errors="replace"))
        shown, ping = (float(v) for v in result.stdout.decode().split())
        return shown, ping, idle / 1024, memory_kib(pid, "VmHWM") / 1024
    finally:
        program.kill()


def main():
    executable, probe, runs, *paths = sys.argv[1:]
    refused = paths[:1] == ["--refused"]
    paths = paths[1:] if refused else paths
    with Desktop(window_manager=False) as desktop:
        for path in paths:
            runs_of = [time_load(desktop, executable, probe, path, refused)
                       for _ in range(int(runs))]
            name = os.path.splitext(os.path.basename(path))[0]
            medians = [statistics.median(values) for values in zip(*runs_of)]
            print(f"runs {name} " + " ".join(f"{ms:.1f}/{ping:.1f}" for ms, ping, *_ in runs_of),
                  file=sys.stderr, flush=True)
            print(name, *(f"{value:.1f}" for value in medians), flush=True)


if __name__ == "__main__":
    main()
