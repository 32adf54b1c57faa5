"""The question before closing and the colour dialog as a person meets them: where they stand,
the keys that answer them, the exit code; and an end by signal that asks nothing."""

import os
import signal
from desktop import check, run_tests, wait_for


def shown(desktop, program, name):
    out = desktop.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                      str(program.process.pid), "--name", f"^{name}$", check=False)
    return out.split()


def wait_gone(desktop, program, name):
    wait_for(lambda: not shown(desktop, program, name), 5, f"{name!r} to close")


def ask(desktop, program, window):
    """Alt+F4 on the main window; returns the question, active."""
    desktop.activate(window)
    desktop.keys("alt+F4")
    question = program.wait_window("Confirm", timeout=5)
    desktop.activate(question)
    return question


def check_place(desktop, dialog, parts_above):
    """Centred across the 1024x768 screen, 1/parts_above of the free height above. The program
    places a dialog before the window manager has framed it, with the main window's frame for
    its own; a dialog of fixed size lacks the main window's resize handle at the bottom."""
    x, y, width, height = desktop.frame_geometry(dialog)
    expected = ((1024 - width) // 2, (768 - height) // parts_above)
    check(x == expected[0] and 0 <= expected[1] - y <= 8,
          f"dialog at {x},{y} ({width}x{height}), not at {expected}")


def test_question_and_colour_dialog(desktop, executable):
    program = desktop.start(executable)
    window = program.wait_window()

    # The colour dialog stands centred across, a third of the free height above it; Esc leaves
    # it, and the toolkit's wish to save its custom colours writes nothing (checked at the end).
    desktop.activate(window)
    desktop.keys("alt+c")
    colours = program.wait_window("Select Color", timeout=5)
    wait_for(lambda: desktop.frame_geometry(colours)[2] > 0, 5, "the colour dialog's frame")
    check_place(desktop, colours, 3)
    desktop.activate(colours)
    desktop.keys("Escape")
    wait_gone(desktop, program, "Select Color")

    question = ask(desktop, program, window)
    check_place(desktop, question, 2)
    desktop.clear_clipboard()
    desktop.keys("ctrl+c")
    desktop.wait_clipboard(lambda text: "Confirm\n" in text and "是否確定結束?\n" in text
                           and "Yes   No" in text)
    desktop.keys("Escape")
    wait_gone(desktop, program, "Confirm")
    check(program.running(), "Esc ended the program")

    # The question's own Alt+F4 keeps the program too; then it asks again.
    ask(desktop, program, window)
    desktop.keys("alt+F4")
    wait_gone(desktop, program, "Confirm")
    check(program.running(), "closing the question ended the program")

    ask(desktop, program, window)
    desktop.keys("y")
    code = program.wait_exit()
    check(code == 0, f"exit code {code}")
    check(os.listdir(program.home) == [], f"files written: {os.listdir(program.home)}")
    check(program.descendants_left() == [], "processes left behind")


def test_terminate_signal_asks_nothing(desktop, executable):
    program = desktop.start(executable)
    window = program.wait_window()
    desktop.activate(window)
    desktop.type("unsaved")
    program.process.send_signal(signal.SIGTERM)
    code = program.wait_exit()
    check(code == -signal.SIGTERM, f"exit code {code}")


if __name__ == "__main__":
    run_tests(test_question_and_colour_dialog, test_terminate_signal_asks_nothing)
