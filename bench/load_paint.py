"""Whole-program load timing: build/Project1 under its own Xvfb and window manager, driven as a
person would (Alt+O, the path typed into the dialog), timed by box_text_paint from Enter to the
first frame that shows the text. Prints one line per file: name milliseconds (median)."""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "blackbox"))
from desktop import Desktop, wait_for  # noqa: E402


def time_load(desktop, executable, probe, path):
    program = desktop.start(executable)
    try:
        window = program.wait_window()
        desktop.activate(window)
        # Out of the way of the dialog, which stands in the middle of the screen.
        desktop.run("xdotool", "windowmove", "--sync", window, "0", "0")
        desktop.keys("alt+o")
        dialog = program.wait_window("Open", timeout=5)
        wait_for(lambda: desktop.frame_geometry(dialog)[2] > 0, 5, "the dialog's frame")
        desktop.activate(dialog)
        desktop.keys("ctrl+a")
        desktop.type(path)
        result = subprocess.run([probe, window], capture_output=True, timeout=150,
                                env={"PATH": "/usr/bin:/bin", "DISPLAY": desktop.display})
        if result.returncode != 0:
            raise RuntimeError(result.stderr.decode(errors="replace"))
        return float(result.stdout.decode().strip())
    finally:
        program.kill()


def main():
    executable, probe, runs, *paths = sys.argv[1:]
    with Desktop() as desktop:
        for path in paths:
            times = [time_load(desktop, executable, probe, path) for _ in range(int(runs))]
            name = os.path.splitext(os.path.basename(path))[0]
            print(name, statistics.median(times), flush=True)


if __name__ == "__main__":
    main()
