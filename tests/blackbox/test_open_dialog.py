"""The open dialog as a reader of old archives uses it: a folder of names written in code page
950, in UTF-8 and in neither, each reached with the keyboard and loaded; a FIFO named like a
text file, which no one writes to, refused without a hang; /proc browsed with the dialog
answering all along; a path typed key by key on every open, each key kept."""

import os
import subprocess
from desktop import check, run_tests, wait_for
from test_open_file import box_text, open_dialog, read_error_box, visible

# (row in the list, name bytes, content): the list is sorted by the names shown, whatever the
# bytes; row 1 is the FIFO "z fifo.txt".
FILES = [
    (0, b"bad\xff\xfe.txt", "undecodable"),
    (2, b"\xe4\xb8\xad\xe6\x96\x87 utf8.txt", "utf-8 name"),
    (3, b"\xa4\xa4\xa4\xe5.txt", "big5 name"),  # 中文.txt in code page 950
]


def paste(desktop, text):
    """Puts text on the clipboard and pastes it over the name field's text: xdotool types
    only what the keyboard map holds."""
    # xclip stays behind to serve the selection: do not wait on its output.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(),
                   env={"PATH": "/usr/bin:/bin", "DISPLAY": desktop.display},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    desktop.keys("ctrl+a", "ctrl+v")


def enter_folder(desktop, path):
    """Types the folder into the name field, Enter, and waits until the dialog shows it: the
    folder chosen (Alt+I) is read through the clipboard, then Ctrl+L goes back to the name."""
    desktop.keys("ctrl+a")
    desktop.type(path)
    desktop.keys("Return")

    def shown():
        desktop.clear_clipboard()
        desktop.keys("alt+i", "ctrl+c", "ctrl+l")
        return desktop.clipboard() == path
    wait_for(shown, 10, f"the dialog to show {path}")


def test_every_name_reached_and_nothing_blocks(desktop, executable):
    folder = os.path.join(desktop.temp, "archive")
    os.mkdir(folder)
    for _, name, text in FILES:
        with open(os.path.join(os.fsencode(folder), name), "wb") as f:
            f.write(text.encode())
    os.mkfifo(os.path.join(folder, "z fifo.txt"))
    program = desktop.start(executable)
    window = program.wait_window()

    for row, name, text in FILES:
        open_dialog(desktop, program, window)
        enter_folder(desktop, folder)
        # Back into the list, to its first entry, down to the file, Enter.
        desktop.keys("shift+Tab", "Home", *["Down"] * row, "Return")
        wait_for(lambda: not visible(desktop, program, "Open"), 5, f"{name!r} to be taken")
        check(box_text(desktop, window) == text, f"{name!r} did not load")

    # Picking the FIFO reports it; the box keeps its text.
    open_dialog(desktop, program, window)
    enter_folder(desktop, folder)
    desktop.keys("shift+Tab", "Home", "Down", "Return")
    read_error_box(desktop, program, f"Cannot open file {folder}/z fifo.txt.")
    check(box_text(desktop, window) == FILES[-1][2], "the box kept its text")

    # /proc, then straight on to a file: the dialog takes keys while it lists.
    dialog = open_dialog(desktop, program, window)
    enter_folder(desktop, "/proc")
    paste(desktop, os.path.join(folder, "中文.txt"))
    desktop.keys("Return")
    wait_for(lambda: not visible(desktop, program, "Open"), 5, "the typed Big5 name")
    check(box_text(desktop, window) == "big5 name", "the name typed as shown did not load")
    check(dialog and program.running(), "the program ended")

    code = program.quit(window)
    check(code == 0, f"exit code {code}")


def test_every_key_of_a_typed_path_kept(desktop, executable):
    """A path typed whole, key by key, on the second and later opens, which start in the folder
    of the file opened last with its name: the completion list comes and goes under the typing,
    and every key reaches the name field, at 20, 60 and 90 ms a key."""
    folder = os.path.join(desktop.temp, "fOlder")
    os.mkdir(folder)
    delays = [20, 60, 90, 20, 60, 90]
    paths = [os.path.join(folder, f"Other {n}.txt") for n in range(len(delays) + 1)]
    for n, path in enumerate(paths):
        with open(path, "w") as f:
            f.write(f"text {n}")
    program = desktop.start(executable)
    window = program.wait_window()
    for n, path in enumerate(paths):
        open_dialog(desktop, program, window)
        desktop.keys("ctrl+a")
        desktop.run("xdotool", "type", "--delay", str(([20] + delays)[n]), path)
        desktop.keys("Return")
        wait_for(lambda: not visible(desktop, program, "Open"), 5, f"{path} to be taken")
        check(box_text(desktop, window) == f"text {n}", f"{path} did not load")
    code = program.quit(window)
    check(code == 0, f"exit code {code}")


if __name__ == "__main__":
    run_tests(test_every_name_reached_and_nothing_blocks, test_every_key_of_a_typed_path_kept)
