"""Running short of memory where another program asks for the box's text, or where a paste
brings in more than fits: the error box says "Out of memory.", and the program goes on with its
text as it was. The memory is cut short from outside, with prlimit, once the text is loaded."""

import os
import subprocess
import time

from desktop import check, run_tests, wait_for
from test_open_file import box_text, open_dialog, type_path

SIZE = 120 * 1000 * 1000


def address_space(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize")


def settled_address_space(pid):
    """The address space once the program has given back what a load used for a while."""
    def settled():
        before = address_space(pid)
        time.sleep(0.3)
        return before if address_space(pid) == before else None
    return wait_for(settled, 10, "the program's memory to settle")


def limit_memory(program, extra):
    """Lets the program's address space grow by Extra bytes at most; None lifts the limit. Only
    the soft limit changes: raising a hard one back needs a privilege a test may not have."""
    pid = program.process.pid
    limit = "unlimited" if extra is None else str(settled_address_space(pid) + extra)
    subprocess.run(["prlimit", f"--pid={pid}", f"--as={limit}:"], check=True)


def error_box_says(desktop, program, message):
    error = program.wait_window("Project1", timeout=10)
    desktop.activate(error)
    desktop.clear_clipboard()
    desktop.keys("ctrl+c")
    copied = desktop.wait_clipboard(lambda text: "Out of memory" in text or "error" in text)
    check(message in copied, f"the error box said {copied!r}")
    desktop.keys("Return")
    wait_for(lambda: not desktop.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                                     str(program.process.pid), "--name", "^Project1$",
                                     check=False).split(), 5, "the error box to close")


def test_out_of_memory_in_the_clipboard(desktop, executable):
    path = os.path.join(desktop.temp, "big.txt")
    line = b"a line of text that is eighty bytes long, more or less, with words in it....\r\n"
    with open(path, "wb") as f:
        f.write(line * (SIZE // len(line)))
    program = desktop.start(executable)
    window = program.wait_window()
    open_dialog(desktop, program, window)
    type_path(desktop, program, path)
    desktop.activate(window)

    # All of the text copied, which does not fit in what is left, and another program asks for
    # it.
    limit_memory(program, 8 * 1000 * 1000)
    desktop.keys("ctrl+a", "ctrl+c")
    subprocess.run(["xclip", "-o", "-selection", "clipboard"], env={
        "PATH": "/usr/bin:/bin", "DISPLAY": desktop.display}, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, timeout=60, check=False)
    limit_memory(program, None)
    error_box_says(desktop, program, "Out of memory.")
    check(program.process.poll() is None, "the program ended")

    # A paste of more than fits.
    desktop.activate(window)
    desktop.keys("ctrl+End")
    subprocess.run(["xclip", "-i", "-selection", "clipboard", path], env={
        "PATH": "/usr/bin:/bin", "DISPLAY": desktop.display}, timeout=60, check=True)
    limit_memory(program, 8 * 1000 * 1000)
    desktop.keys("ctrl+v")
    wait_for(lambda: program.process.poll() is not None or desktop.run(
        "xdotool", "search", "--all", "--onlyvisible", "--pid", str(program.process.pid),
        "--name", "^Project1$", check=False).split(), 60, "the paste to end")
    limit_memory(program, None)
    error_box_says(desktop, program, "Out of memory.")
    check(program.process.poll() is None, "the program ended")

    # Nothing was lost: the text is the file's.
    text = box_text(desktop, window)
    check(text == (line.decode() * (SIZE // len(line))).replace("\r\n", "\n"),
          f"the text is not the file's: {len(text)} characters")
    code = program.quit(window)
    check(code == 0, f"exit code {code}")


if __name__ == "__main__":
    run_tests(test_out_of_memory_in_the_clipboard)
