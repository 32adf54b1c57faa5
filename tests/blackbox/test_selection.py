"""The box's selection as other programs see it on a real X server: what is selected is the
primary selection, a middle click pastes it, Ctrl+C puts the selection on the clipboard, a
line break is one "\\n"; and the program still closes cleanly."""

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


if __name__ == "__main__":
    run_tests(test_primary_selection_and_middle_click)
