"""A desktop for black-box tests: Xvfb with a window manager, the program started as a user
would start it, and the tools a person's hands and eyes stand in for (xdotool, xclip, xprop).

Usage:
    with Desktop() as desktop:
        program = desktop.start(sys.argv[1])
        window = program.wait_window("Form1")
        desktop.keys("alt+F4")
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time


class TestFailure(Exception):
    pass


def wait_for(condition, timeout=10.0, what="condition"):
    """Polls condition until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestFailure(f"timed out waiting for {what}")
        time.sleep(0.05)


def check(condition, message):
    if not condition:
        raise TestFailure(message)


class Program:
    """The program under test, started with an empty home and no session bus."""

    def __init__(self, desktop, args, home):
        self.desktop = desktop
        self.home = home
        env = {
            "PATH": "/usr/bin:/bin",
            "DISPLAY": desktop.display,
            "HOME": home,
            "LANG": os.environ.get("TEST_LANG", "C.UTF-8"),
        }
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def wait_window(self, name="Form1", timeout=15.0, visible=True):
        def find():
            shown = ["--onlyvisible"] if visible else []
            out = self.desktop.run("xdotool", "search", "--all", *shown, "--pid",
                                   str(self.process.pid), "--name", f"^{name}$", check=False)
            ids = out.split()
            return ids[0] if ids else None
        return wait_for(find, timeout, f"window {name!r}")

    def wait_exit(self, timeout=10.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure("the program did not end")

    def quit(self, window):
        """Closes the main window with Alt+F4, answers the question with Enter (Yes) and returns
        the exit code."""
        self.desktop.activate(window)
        self.desktop.keys("alt+F4")
        question = self.wait_window("Confirm", timeout=5)
        self.desktop.activate(question)
        self.desktop.keys("Return")
        return self.wait_exit()

    def running(self):
        return self.process.poll() is None

    def output(self):
        return self.process.stdout.read().decode(errors="replace") if self.process.stdout else ""

    def descendants_left(self):
        """Processes still running that were started with this program's home: anything it
        spawned, however it detached itself."""
        marker = f"HOME={self.home}".encode() + b"\0"
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if marker in environ.read():
                        found.append(pid)
            except OSError:
                pass
        return found

    def kill(self):
        if self.running():
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class Desktop:
    def __init__(self, window_manager=True, screen="1024x768x24"):
        self.window_manager = window_manager
        self.screen = screen
        self.processes = []
        self.programs = []
        self.temp = tempfile.mkdtemp(prefix="project1-desktop-")

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                                 "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.processes.append(xvfb)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        check(number, "Xvfb did not start")
        self.display = f":{number}"
        if self.window_manager:
            wm_home = os.path.join(self.temp, "wm-home")
            os.makedirs(wm_home)
            self.processes.append(subprocess.Popen(
                ["openbox", "--sm-disable"], env={"PATH": "/usr/bin:/bin", "HOME": wm_home,
                                                  "DISPLAY": self.display},
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                     self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                     10, "the window manager")
        return self

    def __exit__(self, *exc):
        for program in self.programs:
            program.kill()
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.temp, ignore_errors=True)
        return False

    def run(self, *args, check=True, input=None):
        result = subprocess.run(args, env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display},
                                input=input, capture_output=True, timeout=20)
        if check and result.returncode != 0:
            raise TestFailure(f"{args[0]} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def new_home(self):
        return tempfile.mkdtemp(prefix="home-", dir=self.temp)

    def start(self, executable, *args, home=None):
        program = Program(self, [executable, *args], home or self.new_home())
        self.programs.append(program)
        return program

    # What a person does.
    def activate(self, window):
        self.run("xdotool", "windowactivate", "--sync", window)
        wait_for(lambda: self.active_window() == int(window), 5, "the window to take focus")

    def active_window(self):
        out = self.run("xdotool", "getactivewindow", check=False).strip()
        return int(out) if out.isdigit() else None

    def keys(self, *keys):
        self.run("xdotool", "key", "--delay", "30", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "20", text)

    def clipboard(self):
        return self.run("xclip", "-o", "-selection", "clipboard", check=False)

    def clear_clipboard(self):
        # xclip stays behind to serve the selection: do not wait on its output.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"",
                       env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display},
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def wait_clipboard(self, condition, timeout=5.0):
        return wait_for(lambda: (lambda text: text if condition(text) else None)(self.clipboard()),
                        timeout, "the clipboard")

    # What a person sees.
    def xprop(self, window, *properties):
        return self.run("xprop", "-id", str(window), *properties)

    def frame_geometry(self, window):
        """Outer place and size of a window, frame included, as (x, y, width, height)."""
        tree = self.run("xwininfo", "-id", str(window), "-tree")
        parent = window
        for line in tree.splitlines():
            if "Parent window id:" in line and "(the root window)" not in line:
                parent = line.split()[3]
        return self.geometry(parent)

    def geometry(self, window):
        info = self.run("xwininfo", "-id", str(window))
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def screenshot(self, path):
        self.run("import", "-window", "root", path)


def run_tests(*tests):
    """Runs each test(desktop, executable) on a desktop of its own and prints the summary."""
    import sys
    import traceback
    executable = sys.argv[1]
    passed = failed = 0
    for test in tests:
        try:
            with Desktop() as desktop:
                test(desktop, executable)
            passed += 1
            print(f"PASS {test.__name__}")
        except Exception:
            failed += 1
            print(f"FAIL {test.__name__}")
            traceback.print_exc()
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
