"""A whole session under strace: start, open files, a file refused, a colour with a custom colour,
both dialogs cancelled, quit. The program creates no file and opens none for writing, its home
stays empty and nothing it started outlives it; once without a session bus and once with one.

Once more without XDG_RUNTIME_DIR, as under a bare X session, where Qt would make
/tmp/runtime-$USER at start-up: the program keeps it from making any, and from looking in /tmp for
one."""

import glob
import os
import re
import signal
import subprocess
import tempfile
from desktop import TestFailure, check, run_tests, wait_for

# Calls that make, change or remove a file, or a folder entry.
CHANGING = {
    "creat", "mkdir", "mkdirat", "mknod", "mknodat", "rename", "renameat", "renameat2", "link",
    "linkat", "symlink", "symlinkat", "unlink", "unlinkat", "rmdir", "truncate", "chmod",
    "fchmodat", "chown", "lchown", "fchownat", "utime", "utimes", "utimensat", "futimesat",
    "setxattr", "lsetxattr", "removexattr", "lremovexattr",
}
OPENING = {"open", "openat", "openat2", "creat"}
WRITE_FLAGS = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE")
CALL = re.compile(r"^(\w+)\((.*)\) += (-?\d+|\?)")
PATH = re.compile(r'"((?:[^"\\]|\\.)*)"')


def traced_calls(log):
    """(call, first path, arguments, succeeded) for each call in the strace logs of -ff, one per
    thread, so no call is split across lines."""
    for name in glob.glob(log + ".*"):
        with open(name, errors="replace") as lines:
            for line in lines:
                call = CALL.match(line)
                if call:
                    path = PATH.search(call.group(2))
                    yield (call.group(1), path.group(1) if path else "", call.group(2),
                           call.group(3) != "?" and int(call.group(3)) >= 0)


def file_changes(log, allowed):
    """Every call, whether it succeeded or not, that would make, change or remove a file, or
    open one for writing, but those in allowed: (call, path) pairs."""
    changes = []
    for call, path, args, succeeded in traced_calls(log):
        if (call in CHANGING or (call in OPENING and WRITE_FLAGS.search(args))
                # A socket bound to a path makes a file; one in the abstract namespace does not.
                or (call == "bind" and 'sun_path="' in args)):
            if (call, path) not in allowed:
                changes.append(f"{call}({args}) {'done' if succeeded else 'failed'}")
    return changes


def socket_of(bus_address):
    """The socket of a D-Bus address as strace shows it: "path" or @"abstract name"."""
    kind, _, rest = bus_address.removeprefix("unix:").partition("=")
    return ("@" if kind == "abstract" else "") + '"' + rest.split(",")[0] + '"'


def visible(desktop, program, name):
    out = desktop.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                      str(program.process.pid), "--name", f"^{name}$", check=False)
    return out.split()


def dialog(desktop, program, window, keys, name):
    desktop.activate(window)
    desktop.keys(keys)
    shown = program.wait_window(name, timeout=5)
    desktop.activate(shown)
    return shown


def leave(desktop, program, name, *keys):
    desktop.keys(*keys)
    wait_for(lambda: not visible(desktop, program, name), 5, f"{name!r} to close")


def box_text(desktop, window):
    desktop.activate(window)
    desktop.clear_clipboard()
    desktop.keys("ctrl+a", "ctrl+c")
    return desktop.wait_clipboard(lambda text: text != "")


def session(desktop, executable, bus_address, runtime_folder=True):
    files = os.path.join(desktop.temp, "files")
    os.mkdir(files)
    big5 = os.path.join(files, "big5.txt")
    with open(big5, "wb") as f:
        f.write(b"\xa4\xe5\xa6\x72\n")  # 文字 in code page 950
    utf8 = os.path.join(files, "utf8 %s.txt")
    with open(utf8, "wb") as f:
        f.write("第二\r\n".encode())
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=desktop.temp) if runtime_folder else None
    log = os.path.join(desktop.temp, "strace.log")
    environment = [f"XDG_RUNTIME_DIR={runtime}"] if runtime else ["-u", "XDG_RUNTIME_DIR"]
    if bus_address:
        environment.append(f"DBUS_SESSION_BUS_ADDRESS={bus_address}")
    # -D: strace runs beside the program, which keeps the process (and the id its windows
    # carry) that the harness started.
    strace = ["strace", "-D", "-ff", "-qq", "-s", "4096", "-o", log,
              "-e", "trace=%file,%process,bind,connect,memfd_create"]
    program = desktop.start("/usr/bin/env", *environment, *strace, executable)
    window = program.wait_window(timeout=30)

    for path, text in ((big5, "文字\n"), (utf8, "第二\n")):
        dialog(desktop, program, window, "alt+o", "Open")
        desktop.keys("ctrl+a")
        desktop.type(path)
        leave(desktop, program, "Open", "Return")
        check(box_text(desktop, window) == text, f"{path} not loaded")

    missing = os.path.join(files, "missing.txt")
    dialog(desktop, program, window, "alt+o", "Open")
    desktop.keys("ctrl+a")
    desktop.type(missing)
    desktop.keys("Return")
    error = program.wait_window("Project1", timeout=5)
    desktop.activate(error)
    desktop.clear_clipboard()
    desktop.keys("ctrl+c")
    desktop.wait_clipboard(lambda text: f"Cannot open file {missing}.\n" in text)
    leave(desktop, program, "Project1", "Return")

    # A custom colour, kept as the dialog is confirmed: the toolkit would store it, if let.
    dialog(desktop, program, window, "alt+c", "Select Color")
    desktop.keys("alt+a")
    leave(desktop, program, "Select Color", "Return")

    dialog(desktop, program, window, "alt+o", "Open")
    leave(desktop, program, "Open", "Escape")
    dialog(desktop, program, window, "alt+c", "Select Color")
    leave(desktop, program, "Select Color", "Escape")

    dialog(desktop, program, window, "alt+F4", "Confirm")
    desktop.keys("y")
    code = program.wait_exit()
    check(code == 0, f"exit code {code}")
    # strace ends with the last process it follows: anything the program started.
    try:
        wait_for(lambda: program.descendants_left() == [], 10, "the program's processes to end")
    except TestFailure:
        left = []
        for pid in program.descendants_left():
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                left.append(cmdline.read().replace(b"\0", b" ").decode(errors="replace"))
        raise TestFailure(f"processes left behind: {left}")

    allowed = {
        # Qt looks for its runtime folder, which is there.
        ("mkdir", runtime),
        # The toolkit's settings (the open dialog's history, the custom colours) are sent
        # where no folder can be made (Application.cpp): Qt tries, and fails.
        ("mkdir", "/dev/null/settings"),
    }
    changes = [change for change in file_changes(log, allowed)
               # Qt's runtime folder, sent where none can be made (Application.cpp).
               if not change.startswith('mkdir("/dev/null/')]
    check(changes == [], "files created or changed:\n" + "\n".join(changes))
    calls = list(traced_calls(log))
    looked = [f"{call}({args})" for call, path, args, _ in calls
              if path.startswith(tempfile.gettempdir() + "/runtime-")]
    check(looked == [], "looked for a runtime folder in /tmp:\n" + "\n".join(looked))
    programs = [path for call, path, _, ok in calls if call == "execve" and ok]
    check(programs == [executable], f"programs run: {programs}")
    # The bus, when there is one, is used; without one, the X server is the only peer.
    peers = {re.search(r'sun_path=(@?"[^"]*")', args).group(1) for call, _, args, ok in calls
             if call == "connect" and ok and "AF_UNIX" in args}
    bus_peer = bus_address and socket_of(bus_address)
    x_server = {f'@"/tmp/.X11-unix/X{desktop.display[1:]}"'}
    check(peers == x_server | ({bus_peer} if bus_peer else set()), f"connected to {peers}")
    check(os.listdir(program.home) == [], f"home not empty: {os.listdir(program.home)}")
    if runtime:
        check(os.listdir(runtime) == [], f"runtime folder not empty: {os.listdir(runtime)}")


def test_session_without_a_bus(desktop, executable):
    session(desktop, executable, None)


def test_session_without_a_runtime_folder(desktop, executable):
    session(desktop, executable, None, runtime_folder=False)


def test_session_with_a_bus(desktop, executable):
    bus_home = tempfile.mkdtemp(prefix="bus-home-", dir=desktop.temp)
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1",
                          "--print-pid=1"], env={"PATH": "/usr/bin:/bin", "HOME": bus_home},
                         capture_output=True, text=True, timeout=20, check=True).stdout.split()
    address, pid = out[0], int(out[1])
    try:
        session(desktop, executable, address)
    finally:
        os.kill(pid, signal.SIGTERM)


if __name__ == "__main__":
    run_tests(test_session_without_a_bus, test_session_without_a_runtime_folder,
              test_session_with_a_bus)
