"""The box's selection as other programs see it on a real X server: what is selected is the
primary selection, a middle click pastes it, Ctrl+C puts the selection on the clipboard, a
line break is one "\\n"; and the program still closes cleanly."""

import time

from desktop import check, run_tests, wait_for


def primary(desktop):
    return desktop.run("xclip", "-o", "-selection", "primary", check=False)


def test_primary_selection_and_middle_click(desktop, executable):
    program = desktop.start(executable)
    window = program.wait_window()
    desktop.activate(window)
    desktop.type("one two")
    desktop.keys("Return")
    desktop.type("three")
    desktop.keys("shift+Up", "shift+Home")
    wait_for(lambda: primary(desktop) == "one two\nthree", 5, "the primary selection")

    # A middle click at the end of the first line pastes the selection there.
    desktop.keys("ctrl+End")
    desktop.run("xdotool", "mousemove", "--window", window, "190", "14", "click", "2")
    desktop.clear_clipboard()
    desktop.keys("ctrl+a", "ctrl+c")
    desktop.wait_clipboard(lambda text: text == "one twoone two\nthree\nthree")

    code = program.quit(window)
    check(code == 0, f"exit code {code}")


def test_dragging_the_selection_moves_or_copies_it(desktop, executable):
    program = desktop.start(executable)
    window = program.wait_window()
    desktop.activate(window)
    desktop.type("one two three")

    def drag(modifier=None):
        # "one" at the start of the first line, double-clicked, then dragged past "three".
        desktop.run("xdotool", "mousemove", "--window", window, "28", "20", "click",
                    "--repeat", "2", "--delay", "80", "1")
        # A pause, or the press would be a third click.
        time.sleep(0.6)
        desktop.run("xdotool", "mousedown", "1")
        for x in range(32, 130, 12):
            desktop.run("xdotool", "mousemove", "--window", window, str(x), "20")
        if modifier:
            desktop.run("xdotool", "keydown", modifier)
        desktop.run("xdotool", "mousemove", "--window", window, "140", "20", "mouseup", "1")
        if modifier:
            desktop.run("xdotool", "keyup", modifier)

    def text():
        desktop.clear_clipboard()
        desktop.keys("ctrl+a", "ctrl+c")
        return desktop.wait_clipboard(lambda t: bool(t))

    drag()
    moved = text()
    check(moved == " two threeone", f"moved: {moved!r}")
    desktop.keys("ctrl+End")
    drag("ctrl")
    copied = text()
    check(copied == " two threeonetwo", f"copied: {copied!r}")

    code = program.quit(window)
    check(code == 0, f"exit code {code}")


if __name__ == "__main__":
    run_tests(test_primary_selection_and_middle_click,
              test_dragging_the_selection_moves_or_copies_it)
