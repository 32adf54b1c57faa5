"""Installing: `cmake --install` under an unusual prefix, and the Debian package that cpack makes.

The package is not installed on this machine (that would change it) nor in a chroot (too slow):
it is unpacked into a throwaway root with `dpkg -x`, its program is started from there under
Xvfb, and apt is asked, without installing anything, what a fresh Debian 12 would install for it.
Every shared library the running program has mapped must come from that set of packages.

Usage: test_install.py BUILD_DIR
"""

import configparser
import glob
import os
import subprocess
import sys

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "blackbox"))
from desktop import check, run_tests  # noqa: E402

ENTRY = "share/applications/project1.desktop"
ICON = "share/icons/hicolor/32x32/apps/project1.png"
PROGRAM = "bin/Project1"


def run(*args):
    result = subprocess.run(args, capture_output=True, text=True, timeout=120)
    check(result.returncode == 0,
          f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def check_installed_files(prefix):
    """The program, its desktop entry and its icon under prefix, and the entry naming both."""
    program = os.path.join(prefix, PROGRAM)
    check(os.access(program, os.X_OK), f"no program at {program}")
    entry_path = os.path.join(prefix, ENTRY)
    icon_path = os.path.join(prefix, ICON)
    check(os.path.isfile(entry_path), f"no desktop entry at {entry_path}")
    check(os.path.isfile(icon_path), f"no icon at {icon_path}")

    validation = run("desktop-file-validate", entry_path)
    check(validation == "", f"desktop-file-validate: {validation}")
    entry = desktop_entry(entry_path)
    check(entry["Exec"] == os.path.basename(PROGRAM), f"Exec={entry['Exec']}")
    check(entry["Icon"] + ".png" == os.path.basename(ICON), f"Icon={entry['Icon']}")
    check(entry["Name"] == "Project1" and entry["Name[zh_TW]"] == "純文字閱讀器",
          f"names {entry['Name']!r}, {entry['Name[zh_TW]']!r}")

    # The theme's icon is the window's icon: 32 by 32, every pixel the same.
    check(run("identify", "-format", "%m %wx%h", icon_path) == "PNG 32x32", "not a 32x32 PNG")
    picture = os.path.join(SOURCE, "resources", "MAINICON.xpm")
    differing = subprocess.run(["compare", "-metric", "AE", picture, icon_path, "null:"],
                               capture_output=True, text=True, timeout=20).stderr.strip()
    check(differing == "0", f"{differing} pixels differ from MAINICON.xpm")
    return program, entry


def check_window_class(desktop, program, entry):
    """Started from where it was installed, the window's class is the entry's StartupWMClass,
    so a launcher can tell the window belongs to the entry."""
    started = desktop.start(program)
    window = started.wait_window("Form1")
    wm_class = desktop.xprop(window, "WM_CLASS")
    expected = entry["StartupWMClass"]
    check(f'WM_CLASS(STRING) = "{expected}", "{expected}"' in wm_class,
          f"StartupWMClass={expected}, window has {wm_class}")
    return started


def test_cmake_install(desktop, build):
    prefix = os.path.join(desktop.temp, "some prefix", "project1")
    run("cmake", "--install", build, "--prefix", prefix)
    program, entry = check_installed_files(prefix)
    check_window_class(desktop, program, entry).kill()


def fresh_install_set(*packages):
    """The packages apt would install for packages on a Debian 12 with nothing installed,
    recommendations left out. apt fails if a dependency cannot be had."""
    out = run("apt-get", "install", "--simulate", "--no-install-recommends",
              "-o", "Dir::State::status=/dev/null", "-o", "Debug::NoLocking=1", *packages)
    return {line.split()[1] for line in out.splitlines() if line.startswith("Inst ")}


def owners(paths):
    """The package owning each path; Debian 12 records some libraries under /lib, not /usr/lib."""
    asked = {variant: path for path in paths for variant in (path, path.removeprefix("/usr"))}
    out = subprocess.run(["dpkg", "-S", *asked], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        packages, _, owned = line.rpartition(": ")
        if owned in asked and not line.startswith("diversion"):
            found[asked[owned]] = packages.split(",")[0].split(":")[0]
    return found


def test_debian_package(desktop, build):
    packages = os.path.join(desktop.temp, "packages")
    run("cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "DEB", "-B", packages)
    debs = glob.glob(os.path.join(packages, "*.deb"))
    check(len(debs) == 1, f"packages made: {debs}")
    deb = debs[0]

    check(run("dpkg-deb", "-f", deb, "Package").strip() == "project1", "package name")
    depends = {item.split()[0] for item in run("dpkg-deb", "-f", deb, "Depends").split(",")}
    for needed in ("fonts-dejavu-core", "fonts-wqy-microhei", "libqt6widgets6", "libc6"):
        check(needed in depends, f"Depends lacks {needed}: {sorted(depends)}")
    # What the program loads when it is there (libXcursor, by Qt's X11 plugin) is recommended.
    recommends = [item.strip() for item in run("dpkg-deb", "-f", deb, "Recommends").split(",")]
    fresh = fresh_install_set(deb, *recommends)
    check({"project1", "fonts-dejavu-core", "fonts-wqy-microhei"} <= fresh,
          f"a fresh install would bring {sorted(fresh)}")

    root = os.path.join(desktop.temp, "root")
    run("dpkg", "-x", deb, root)
    program, entry = check_installed_files(os.path.join(root, "usr"))
    started = check_window_class(desktop, program, entry)

    with open(f"/proc/{started.process.pid}/maps") as maps:
        mapped = {line.split()[-1] for line in maps if len(line.split()) >= 6}
    libraries = {path for path in mapped if ".so" in os.path.basename(path)}
    check(len(libraries) > 10, f"libraries mapped: {sorted(libraries)}")
    owned = owners(sorted(libraries))
    unowned = libraries - owned.keys()
    check(not unowned, f"libraries of no package: {sorted(unowned)}")
    outside = {path: package for path, package in owned.items() if package not in fresh}
    check(not outside, f"loaded from packages a fresh install would lack: {outside}")
    started.kill()


if __name__ == "__main__":
    run_tests(test_cmake_install, test_debian_package)
