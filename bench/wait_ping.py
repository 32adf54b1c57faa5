"""Waits for the wrapping threads, whole program: build/Project1 under its own Xvfb with one long
line loaded, each step done as a person would (a key, a new window size, from xdotool), while
box_text_paint, as the window manager, pings the window every 5 ms. The steps: Ctrl+End right
after the load, where the window waits for the threads to find the lines up to the line's end
(with the progress window after 300 ms), and then, far into the line, the window two thirds as
wide; the form keeps its controls where they are, so the box keeps its width and lines; last, an
empty file loaded in its place, the big text and its lines let go of. Each step is watched until
its wait is over (no progress window), then SETTLE milliseconds more and until every ping is
answered.

Prints one line per step, medians of the runs: name, the longest unanswered ping in
milliseconds; each run's figures go to standard error.

Usage: wait_ping.py PROGRAM PROBE RUNS SETTLE FILE..."""

import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "blackbox"))
import clipboard_ping  # noqa: E402
from clipboard_ping import during, load  # noqa: E402
from desktop import Desktop  # noqa: E402
from load_paint import focus  # noqa: E402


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


def let_go(desktop, probe, program, window, empty):
    """The longest unanswered ping while Empty is loaded in place of the text: from Enter in the
    open dialog, Empty's name typed there, to the end of the wait."""
    focus(desktop, window)
    desktop.keys("alt+o")
    dialog = program.wait_window("Open", timeout=5)
    focus(desktop, dialog)
    desktop.keys("ctrl+a")
    desktop.type(empty)
    return waited(desktop, probe, window, program.process.pid, "xdotool", "key", "Return")


def steps(desktop, executable, probe, path, empty):
    program = desktop.start(executable)
    try:
        window = load(desktop, program, probe, path)
        pid = program.process.pid
        ctrl_end = waited(desktop, probe, window, pid, "xdotool", "key", "ctrl+End")
        width, height = desktop.geometry(window)[2:4]
        new_width = waited(desktop, probe, window, pid, "xdotool", "windowsize", window,
                           str(width * 2 // 3), str(height))
        return ctrl_end, new_width, let_go(desktop, probe, program, window, empty)
    finally:
        program.kill()


def main():
    executable, probe, runs, settle, *paths = sys.argv[1:]
    clipboard_ping.SETTLE_MS = settle
    # In a folder of its own: the name field's completion then offers it alone, and Enter
    # opens it.
    with Desktop(window_manager=False) as desktop, tempfile.TemporaryDirectory() as folder:
        empty = os.path.join(folder, "empty.txt")
        open(empty, "w").close()
        for path in paths:
            name = os.path.splitext(os.path.basename(path))[0]
            runs_of = [steps(desktop, executable, probe, path, empty) for _ in range(int(runs))]
            ctrl_end, new_width, let_go_of = (statistics.median(values)
                                              for values in zip(*runs_of))
            print(f"ctrl_end_just_loaded_{name} {ctrl_end:.1f}", flush=True)
            print(f"window_width_far_into_{name} {new_width:.1f}", flush=True)
            print(f"let_go_of_{name} {let_go_of:.1f}", flush=True)
            print(f"runs {name} " + " ".join(f"{a:.1f}/{b:.1f}/{c:.1f}" for a, b, c in runs_of),
                  file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
