"""Waits for the wrapping threads, whole program: build/Project1 under its own Xvfb with one long
line loaded, each step done as a person would (a key, a new window size, from xdotool), while
box_text_paint, as the window manager, pings the window every 5 ms. The steps: Ctrl+End right
after the load, where the window waits for the threads to find the lines up to the line's end
(with the progress window after 300 ms), and then, far into the line, the window two thirds as
wide; the form keeps its controls where they are, so the box keeps its width and lines. Each
step is watched until its wait is over (no progress window), then SETTLE milliseconds more and
until every ping is answered.

Prints one line per step, medians of the runs: name, the longest unanswered ping in
milliseconds; each run's figures go to standard error.

Usage: wait_ping.py PROGRAM PROBE RUNS SETTLE FILE..."""

import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "blackbox"))
import clipboard_ping  # noqa: E402
from clipboard_ping import during, load  # noqa: E402
from desktop import Desktop  # noqa: E402


# A shell command that runs its arguments, then waits until the program with the pid in $0
# shows its main window alone: a wait of more than 300 ms shows a progress window, which a
# look after half a second finds.
UNTIL_WAITED = ('"$@"; sleep 0.5; '
                'while [ "$(xdotool search --onlyvisible --pid "$0" | wc -l)" -gt 1 ]; do '
                'sleep 0.05; done')


def waited(desktop, probe, window, pid, *command):
    """The longest unanswered ping while Command runs and the window waits after it; to
    standard error, how long that took, to within 50 ms once over half a second."""
    ms, ping = during(desktop, probe, window, "sh", "-c", UNTIL_WAITED, str(pid), *command)
    print(f"  {command[1]}: {ms:.0f} ms to the end of the wait, ping {ping:.1f} ms",
          file=sys.stderr, flush=True)
    return ping


def steps(desktop, executable, probe, path):
    program = desktop.start(executable)
    try:
        window = load(desktop, program, probe, path)
        pid = program.process.pid
        ctrl_end = waited(desktop, probe, window, pid, "xdotool", "key", "ctrl+End")
        width, height = desktop.geometry(window)[2:4]
        new_width = waited(desktop, probe, window, pid, "xdotool", "windowsize", window,
                           str(width * 2 // 3), str(height))
        return ctrl_end, new_width
    finally:
        program.kill()


def main():
    executable, probe, runs, settle, *paths = sys.argv[1:]
    clipboard_ping.SETTLE_MS = settle
    with Desktop(window_manager=False) as desktop:
        for path in paths:
            name = os.path.splitext(os.path.basename(path))[0]
            runs_of = [steps(desktop, executable, probe, path) for _ in range(int(runs))]
            ctrl_end, new_width = (statistics.median(values) for values in zip(*runs_of))
            print(f"ctrl_end_just_loaded_{name} {ctrl_end:.1f}", flush=True)
            print(f"window_width_far_into_{name} {new_width:.1f}", flush=True)
            print(f"runs {name} " + " ".join(f"{a:.1f}/{b:.1f}" for a, b in runs_of),
                  file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
