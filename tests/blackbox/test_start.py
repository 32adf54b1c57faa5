"""Start-up as a person sees it: the window, its place, its title on the task bar, typing into
the box, and closing; then nothing written and nothing left running."""

import os
import shutil
import subprocess
from desktop import check, run_tests, wait_for

MAINICON = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "MAINICON.xpm")


def window_icons(desktop, window):
    """The pictures in the window's _NET_WM_ICON: {(width, height): [ARGB, ...]}."""
    out = desktop.xprop(window, "-notype", "-len", "10000000", "-f", "_NET_WM_ICON", "32c",
                        "_NET_WM_ICON")
    numbers = [int(n) for n in out.partition("=")[2].replace(",", " ").split()]
    icons = {}
    while len(numbers) >= 2:
        width, height = numbers[:2]
        icons[(width, height)] = numbers[2:2 + width * height]
        numbers = numbers[2 + width * height:]
    return icons


def picture_argb(path):
    """The pixels of a picture as _NET_WM_ICON holds them; every transparent pixel is 0."""
    rgba = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True,
                          check=True, timeout=20).stdout
    pixels = [rgba[i:i + 4] for i in range(0, len(rgba), 4)]
    return [(a << 24 | r << 16 | g << 8 | b) if a else 0 for r, g, b, a in pixels]


def test_window_typing_and_quit(desktop, executable):
    program = desktop.start(executable)
    window = program.wait_window()

    props = desktop.xprop(window, "WM_CLASS", "_NET_WM_NAME", "_NET_WM_ICON_NAME")
    check('WM_CLASS(STRING) = "Project1", "Project1"' in props, props)
    check('_NET_WM_NAME(UTF8_STRING) = "Form1"' in props, props)
    check('_NET_WM_ICON_NAME(UTF8_STRING) = "Project1"' in props, props)
    # The icon at each size a panel, a dock or a screen scaled by 2 asks for, and at 32 by 32
    # MAINICON itself, pixel for pixel.
    icons = window_icons(desktop, window)
    check({16, 24, 32, 48, 64, 128} <= {width for width, _ in icons}, f"icons {sorted(icons)}")
    shown = [pixel if pixel >> 24 else 0 for pixel in icons[(32, 32)]]
    check(shown == picture_argb(MAINICON), "the 32x32 icon is not MAINICON")

    wait_for(lambda: desktop.frame_geometry(window) == (264, 162, 259, 165), 5,
             f"the frame at 264,162 259x165, not {desktop.frame_geometry(window)}")

    # The caret starts in the box: typing goes there, Enter breaks the line.
    desktop.activate(window)
    desktop.type("Hello 1")
    desktop.keys("Return")
    desktop.type("second")
    desktop.clear_clipboard()
    desktop.keys("ctrl+a", "ctrl+c")
    desktop.wait_clipboard(lambda text: text == "Hello 1\nsecond")

    code = program.quit(window)
    check(code == 0, f"exit code {code}")
    check(os.listdir(program.home) == [], f"files written: {os.listdir(program.home)}")
    check(program.descendants_left() == [], "processes left behind")


def test_title_and_start_state(desktop, executable):
    # The title comes from the executable's name, cut at its first full stop.
    renamed = os.path.join(desktop.temp, "MY.App.exe")
    shutil.copy(executable, renamed)
    program = desktop.start(renamed, "-maximized")
    window = program.wait_window()
    props = desktop.xprop(window, "WM_CLASS", "_NET_WM_STATE", "_NET_WM_NAME")
    check('WM_CLASS(STRING) = "My", "My"' in props, props)
    check('_NET_WM_NAME(UTF8_STRING) = "Form1"' in props, props)
    wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in desktop.xprop(window, "_NET_WM_STATE"),
             5, "a maximised window")
    program.kill()

    program = desktop.start(executable, "-iconic")
    window = program.wait_window(visible=False)
    wait_for(lambda: "Iconic" in desktop.xprop(window, "WM_STATE"), 5, "a minimised window")
    program.kill()


if __name__ == "__main__":
    run_tests(test_window_typing_and_quit, test_title_and_start_state)
