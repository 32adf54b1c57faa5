"""Installing: `cmake --install` under an unusual prefix, and the Debian package that cpack makes.

The install is made from a tree of its own in which only the program was built, as tools/start
leaves it, so the README's commands must find every file they install. The package is not
installed on this machine (that would change it) nor in a chroot (too slow): it is unpacked into
a throwaway root with `dpkg -x`, its program is started from there under Xvfb, and apt is asked,
without installing anything, what a fresh Debian 12 would install for it. Every shared library
the running program has mapped must come from that set of packages.

Usage: test_install.py BUILD_DIR
"""

import configparser
import glob
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "blackbox"))
from desktop import check, run_tests  # noqa: E402

ENTRY = "share/applications/project1.desktop"
THEME = "share/icons/hicolor"
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)
MANUAL = "share/man/man1/Project1.1.gz"
METAINFO = "share/metainfo/org.example.project1.metainfo.xml"
PROGRAM = "bin/Project1"


def run(*args, timeout=120):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    check(result.returncode == 0,
          f"{' '.join(args)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def check_installed_files(prefix, build):
    """The program, its desktop entry, icons, manual page and metainfo under prefix."""
    program = os.path.join(prefix, PROGRAM)
    check(os.access(program, os.X_OK), f"no program at {program}")
    entry_path = os.path.join(prefix, ENTRY)
    check(os.path.isfile(entry_path), f"no desktop entry at {entry_path}")

    validation = run("desktop-file-validate", entry_path)
    check(validation == "", f"desktop-file-validate: {validation}")
    entry = desktop_entry(entry_path)
    check(entry["Exec"] == os.path.basename(PROGRAM), f"Exec={entry['Exec']}")
    check(entry["Name"] == "Project1" and entry["Name[zh_TW]"] == "純文字閱讀器",
          f"names {entry['Name']!r}, {entry['Name[zh_TW]']!r}")
    check_icons(os.path.join(prefix, THEME), entry["Icon"], build)
    check_manual(os.path.join(prefix, MANUAL))
    check_metainfo(os.path.join(prefix, METAINFO), entry)
    return program, entry


def check_icons(theme, name, build):
    """The entry's icon at every size of the theme, each a PNG of the size its folder names, the
    32x32 one the window's icon pixel for pixel, and the scalable one the picture the large
    sizes were drawn from."""
    sizes = {}
    for path in glob.glob(os.path.join(theme, "*", "apps", name + ".png")):
        sizes[path.split(os.sep)[-3]] = run("identify", "-format", "%m %wx%h", path)
    check(sizes == {f"{size}x{size}": f"PNG {size}x{size}" for size in THEME_SIZES},
          f"icons installed: {sizes}")

    picture = os.path.join(SOURCE, "resources", "MAINICON.xpm")
    icon = os.path.join(theme, "32x32", "apps", name + ".png")
    differing = subprocess.run(["compare", "-metric", "AE", picture, icon, "null:"],
                               capture_output=True, text=True, timeout=20).stderr.strip()
    check(differing == "0", f"{differing} pixels of the 32x32 icon differ from MAINICON.xpm")

    scalable = os.path.join(theme, "scalable", "apps", name + ".svg")
    check(os.path.isfile(scalable), f"no scalable icon at {scalable}")
    rendered = os.path.join(os.path.dirname(theme), "rendered.png")
    run(os.path.join(build, "IconToPng"), scalable, "256", rendered)
    largest = os.path.join(theme, "256x256", "apps", name + ".png")
    differing = subprocess.run(["compare", "-metric", "AE", rendered, largest, "null:"],
                               capture_output=True, text=True, timeout=20).stderr.strip()
    os.remove(rendered)
    check(differing == "0", f"{differing} pixels of the scalable icon differ from the 256x256")


def check_manual(path):
    """The manual page reads without a formatter's warning and documents the two options."""
    result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", path],
                            capture_output=True, text=True, timeout=20,
                            env={"PATH": "/usr/bin:/bin", "MANWIDTH": "80", "LANG": "C.UTF-8"})
    check(result.returncode == 0 and result.stderr == "",
          f"man {path} ({result.returncode}): {result.stderr}")
    page = result.stdout
    check("Project1 - read a plain text file" in page, f"NAME section:\n{page[:400]}")
    check("-iconic" in page and "-maximized" in page, f"options missing:\n{page}")


def check_metainfo(path, entry):
    """The AppStream metainfo passes the validator, even its pedantic hints, and names the
    installed entry, program and the README's screenshot."""
    check(os.path.isfile(path), f"no metainfo at {path}")
    validation = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", path],
                                capture_output=True, text=True, timeout=60)
    issues = [line for line in validation.stdout.splitlines()
              if line.strip() and "Validation was successful" not in line]
    check(validation.returncode == 0 and not issues,
          f"appstreamcli validate: {validation.stdout}{validation.stderr}")

    component = ElementTree.parse(path).getroot()
    check(os.path.basename(path) == component.findtext("id") + ".metainfo.xml",
          f"metainfo of {component.findtext('id')} stored as {os.path.basename(path)}")
    check(component.findtext("launchable[@type='desktop-id']") == os.path.basename(ENTRY),
          "the metainfo's launchable is not the desktop entry")
    check(component.findtext("provides/binary") == entry["Exec"], "provides/binary")
    check(component.findtext("name") == entry["Name"], "names differ")
    screenshot = component.findtext("screenshots/screenshot/image")
    check(screenshot.endswith("/docs/screenshot.png"), f"screenshot {screenshot}")
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        check("(docs/screenshot.png)" in readme.read(), "the README shows another screenshot")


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
    """The README's order: build only the program, then install."""
    tree = os.path.join(desktop.temp, "build")
    run("cmake", "-S", SOURCE, "-B", tree, "-G", "Ninja", "-DPROJECT1_TESTS=OFF")
    run("cmake", "--build", tree, "--parallel", "4", "--target", "Project1", timeout=600)
    prefix = os.path.join(desktop.temp, "some prefix", "project1")
    run("cmake", "--install", tree, "--prefix", prefix)
    program, entry = check_installed_files(prefix, tree)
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

    # lintian at its strictest; its own remark on running as root goes to stderr.
    lintian = subprocess.run(["lintian", "--display-info", "--display-experimental", "--pedantic",
                              deb], capture_output=True, text=True, timeout=120)
    check(lintian.returncode == 0 and lintian.stdout == "", f"lintian:\n{lintian.stdout}")

    root = os.path.join(desktop.temp, "root")
    run("dpkg", "-x", deb, root)
    program, entry = check_installed_files(os.path.join(root, "usr"), build)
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
