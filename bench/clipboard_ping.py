"""Big texts through the clipboard, whole program: build/Project1 under its own Xvfb with a file
loaded, each step done as a person would (keys and clicks from xdotool, another program reading
or offering the clipboard with xclip), while box_text_paint, as the window manager, pings the
window. For each step: its milliseconds (for a key, only the key sent) and the longest
unanswered ping; for a copy read by another program, the same bytes handed from one xclip to
another beside it, and the program's resident memory with the text loaded and once the reads
are over, in MiB. A read, a shown paste and their xclip floors are medians of TRIES tries.
First, in a program of its own with an empty box, a paste from the key to the text shown,
beside xclip reading the same offer.

Prints one line per step: name, milliseconds, longest ping, then for the copy and the shown
paste the xclip floor, and for the copy the memory before and after.

Usage: clipboard_ping.py PROGRAM PROBE FILE..."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "blackbox"))
from desktop import Desktop, wait_for  # noqa: E402
from load_paint import focus, memory_kib, type_path  # noqa: E402

# After a step's command has ended, how long the window is still watched.
SETTLE_MS = "1000"
# A transfer's time under Xvfb jumps by tens of milliseconds from one try to the next, so each
# figure set beside a floor, and the floor itself, is the median of this many tries.
TRIES = 5


def env(desktop):
    return {"PATH": "/usr/bin:/bin", "DISPLAY": desktop.display}


def median(values):
    return sorted(values)[len(values) // 2]


def median_run(one_try):
    """The median time of TRIES runs of one_try(), each returning (ms, longest ping), with the
    longest ping of them all."""
    runs = [one_try() for _ in range(TRIES)]
    return median([ms for ms, _ in runs]), max(ping for _, ping in runs)


def during(desktop, probe, window, *command):
    result = subprocess.run([probe, window, "--during", SETTLE_MS, *command],
                            capture_output=True, timeout=300, env=env(desktop))
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace"))
    return [float(v) for v in result.stdout.decode().split()]


def load(desktop, program, probe, path):
    window = type_path(desktop, program, path)
    # The probe presses Enter and waits for the text.
    result = subprocess.run([probe, window], capture_output=True, timeout=300, env=env(desktop))
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace"))
    focus(desktop, window)
    # Into the box, near its top left.
    desktop.run("xdotool", "mousemove", "--window", window, "30", "20", "click", "1")
    return window


def offer(desktop, path):
    """Another program holding the file's bytes on the clipboard; it serves them until ended.
    It owns the clipboard once it has read the file, when the clipboard's targets are its own."""
    holder = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet", path],
                              env=env(desktop), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    wait_for(lambda: desktop.run("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS",
                                 check=False).split() == ["TARGETS", "UTF8_STRING"],
             60, "xclip to own the clipboard")
    return holder


def xclip_floor(desktop, path):
    holder = offer(desktop, path)
    try:
        def read():
            start = time.monotonic()
            subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env(desktop),
                           stdout=subprocess.DEVNULL, check=True, timeout=300)
            return (time.monotonic() - start) * 1000
        return median([read() for _ in range(TRIES)])
    finally:
        holder.kill()
        holder.wait()


def paste_shown_once(desktop, executable, probe):
    program = desktop.start(executable)
    try:
        window = program.wait_window()
        focus(desktop, window)
        desktop.run("xdotool", "windowmove", "--sync", window, "0", "0")
        result = subprocess.run([probe, window, "--paste"], capture_output=True,
                                timeout=300, env=env(desktop))
        if result.returncode != 0:
            raise RuntimeError(result.stderr.decode(errors="replace"))
        ms, ping = (float(v) for v in result.stdout.decode().split())
        return ms, ping
    finally:
        program.kill()


def paste_shown(desktop, executable, probe, path):
    """Ctrl+V of the file's bytes offered by another program into an empty box, from the key to
    the text shown, and the longest unanswered ping meanwhile; beside xclip reading the same
    offer."""
    name = os.path.splitext(os.path.basename(path))[0]
    holder = offer(desktop, path)
    try:
        ms, ping = median_run(lambda: paste_shown_once(desktop, executable, probe))
    finally:
        holder.kill()
        holder.wait()
    floor = xclip_floor(desktop, path)
    print(f"paste_shown_{name} {ms:.1f} {ping:.1f} {floor:.1f}", flush=True)


def steps(desktop, executable, probe, path):
    name = os.path.splitext(os.path.basename(path))[0]
    program = desktop.start(executable)
    try:
        window = load(desktop, program, probe, path)
        pid = program.process.pid
        mib = lambda: memory_kib(pid, "VmRSS") / 1024  # noqa: E731
        key = lambda *keys: during(desktop, probe, window, "xdotool", "key", *keys)  # noqa

        loaded = mib()
        # Another program reading the copy right after Ctrl+C, while it is still being made:
        # from the keys to the last byte read, beside xclip serving the same bytes. The keys go
        # with no pause between them, which would otherwise add xdotool's 50 ms to the figure.
        ms, ping = median_run(lambda: during(
            desktop, probe, window, "sh", "-c",
            "xdotool key --delay 0 ctrl+a ctrl+c && xclip -o -selection clipboard > /dev/null"))
        floor = xclip_floor(desktop, path)
        print(f"copy_read_at_once_{name} {ms:.1f} {ping:.1f} {floor:.1f}", flush=True)
        desktop.run("xdotool", "key", "ctrl+Home")

        ms, ping = key("ctrl+a", "ctrl+c")
        print(f"copy_{name} {ms:.1f} {ping:.1f}", flush=True)
        ms, ping = median_run(lambda: during(desktop, probe, window, "sh", "-c",
                                             "xclip -o -selection clipboard > /dev/null"))
        floor = xclip_floor(desktop, path)
        print(f"copy_read_{name} {ms:.1f} {ping:.1f} {floor:.1f} {loaded:.0f} {mib():.0f}",
              flush=True)

        ms, ping = key("ctrl+End")
        # The X selection holds the whole text still: a middle click pastes it at the end.
        ms, ping = during(desktop, probe, window, "xdotool", "click", "2")
        print(f"middle_click_{name} {ms:.1f} {ping:.1f}", flush=True)

        ms, ping = key("ctrl+a", "x")
        print(f"select_all_type_{name} {ms:.1f} {ping:.1f}", flush=True)
        ms, ping = key("ctrl+z")
        ms, ping = key("ctrl+a", "ctrl+x")
        print(f"cut_{name} {ms:.1f} {ping:.1f}", flush=True)

        holder = offer(desktop, path)
        try:
            ms, ping = key("ctrl+v")
        finally:
            holder.kill()
            holder.wait()
        print(f"paste_{name} {ms:.1f} {ping:.1f}", flush=True)
    finally:
        program.kill()


def main():
    executable, probe, *paths = sys.argv[1:]
    with Desktop(window_manager=False) as desktop:
        for path in paths:
            paste_shown(desktop, executable, probe, path)
            steps(desktop, executable, probe, path)


if __name__ == "__main__":
    main()
