"""Opening a file as a person does: Alt+O, the path typed into the dialog, Enter; the text in
the box; a name that does not open reported with its path, the box kept; nothing written."""

import os
from desktop import check, run_tests, wait_for


def visible(desktop, program, name):
    out = desktop.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                      str(program.process.pid), "--name", f"^{name}$", check=False)
    return out.split()


def open_dialog(desktop, program, window):
    desktop.activate(window)
    desktop.keys("alt+o")
    dialog = program.wait_window("Open", timeout=5)
    wait_for(lambda: desktop.frame_geometry(dialog)[2] > 0, 5, "the dialog's frame")
    desktop.activate(dialog)
    return dialog


def type_path(desktop, program, path):
    desktop.keys("ctrl+a")
    desktop.type(path)
    desktop.keys("Return")
    wait_for(lambda: not visible(desktop, program, "Open"), 5, "the dialog to take the name")


def read_error_box(desktop, program, line):
    """Waits for the error box, checks through Ctrl+C that it holds the line, closes it with
    Enter."""
    error = program.wait_window("Project1", timeout=5)
    desktop.activate(error)
    desktop.clear_clipboard()
    desktop.keys("ctrl+c")
    desktop.wait_clipboard(lambda text: f"{line}\n" in text)
    desktop.keys("Return")
    wait_for(lambda: not visible(desktop, program, "Project1"), 5, "the error box to close")


def box_text(desktop, window):
    desktop.activate(window)
    desktop.clear_clipboard()
    desktop.keys("ctrl+a", "ctrl+c")
    return desktop.wait_clipboard(lambda text: text != "")


def test_open_by_typing_the_path(desktop, executable):
    path = os.path.join(desktop.temp, "notes %s.txt")
    with open(path, "wb") as f:
        f.write(b"first\n\xa4\xe5\xa6\x72\r\nthird\r")  # 文字 in code page 950
    program = desktop.start(executable)
    window = program.wait_window()
    desktop.activate(window)
    desktop.type("typed")

    dialog = open_dialog(desktop, program, window)
    # Centred across the 1024x768 screen, a third of the free height above it; the program
    # places it with the main window's frame for its own.
    x, y, width, height = desktop.frame_geometry(dialog)
    expected = ((1024 - width) // 2, (768 - height) // 3)
    check(abs(x - expected[0]) <= 2 and abs(y - expected[1]) <= 8,
          f"dialog at {x},{y} ({width}x{height}), not at {expected}")
    type_path(desktop, program, path)
    check(box_text(desktop, window) == "first\n文字\nthird\n", "the file's text")

    # A name that does not open: the error box names it, the box keeps the text.
    missing = os.path.join(desktop.temp, "missing %s %n.txt")
    open_dialog(desktop, program, window)
    type_path(desktop, program, missing)
    read_error_box(desktop, program, f"Cannot open file {missing}.")
    check(box_text(desktop, window) == "first\n文字\nthird\n", "the box kept its text")

    code = program.quit(window)
    check(code == 0, f"exit code {code}")
    check(os.listdir(program.home) == [], f"files written: {os.listdir(program.home)}")


if __name__ == "__main__":
    run_tests(test_open_by_typing_the_path)
