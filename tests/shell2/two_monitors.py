"""The shell's background windows on a display with two monitors (python3 on the host).

tools/test.sh gives every test one Xvfb screen, so this case makes its own display: Xvfb with two
screens (800x600 and 640x480) joined by Xinerama, and a private copy of the run's Wine prefix on
it. Two facts of this machine decide the set-up:
  - Xvfb has no way to place a screen: Xinerama reports both heads at (0, 0), so the two monitors
    overlap at the origin instead of lying side by side;
  - Wine's XRandR 1.4 driver, which wins when present, sees Xvfb's one output only: with
    UseXRandR=N Wine takes its monitors from Xinerama and reports both.
Then shell2_windows.exe runs its background-window test with VEK_EXPECT_MONITORS=2 (it fails
unless Wine reports two monitors, and checks that slot i covers exactly monitor i in the colour,
in the window and on the display), and at each colour it offers this script a screenshot, taken
with ImageMagick's import and checked here pixel by pixel inside every monitor.

usage: two_monitors.py --bin DIR --driver DIR
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/bin/wineserver"
TEST = "ShellWindowsTest.BackgroundWindowsCoverEachMonitorInTheCurrentColour"
QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_ppm(path):
    """Width, height and the RGB bytes of a binary PPM (P6, maxval 255)."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise RuntimeError("unexpected screenshot format %r" % fields)
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def check_screenshot(name, ready, display, root, failures):
    """The display's pixels inside each monitor named in the ready file must be the colour."""
    monitors, colour = [], None
    for line in open(ready).read().splitlines():
        words = line.split()
        if words and words[0] == "monitor":
            monitors.append(tuple(int(w) for w in words[1:5]))
        elif words and words[0] == "colour":
            colour = tuple(int(w) for w in words[1:4])
    shot = os.path.join(root, name + ".ppm")
    subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", shot], check=True, timeout=60, **QUIET)
    width, height, pixels = read_ppm(shot)
    print("%s: screenshot %dx%d, monitors %s, colour %s" % (name, width, height, monitors, colour))
    if len(monitors) != 2:
        failures.append("%s: the test reported %d monitors" % (name, len(monitors)))
    for left, top, right, bottom in monitors:
        points = [(left + 1, top + 1), (right - 2, top + 1), (left + 1, bottom - 2), (right - 2, bottom - 2),
                  ((left + right) // 2, (top + bottom) // 2)]
        seen = []
        for x, y in points:
            if not (0 <= x < width and 0 <= y < height):
                failures.append("%s: (%d, %d) lies outside the %dx%d display" % (name, x, y, width, height))
                continue
            i = (y * width + x) * 3
            pixel = tuple(pixels[i:i + 3])
            seen.append("(%d,%d)=%s" % (x, y, pixel))
            if pixel != colour:
                failures.append("%s: pixel (%d, %d) is %s, not %s" % (name, x, y, pixel, colour))
        print("  monitor %s: %s" % ((left, top, right, bottom), " ".join(seen)))


def run(args, root, failures, testbed):
    template = os.environ.get("VEK_WINE_TEMPLATE")
    if not template or not os.path.isfile(os.path.join(template, "system.reg")):
        raise RuntimeError("VEK_WINE_TEMPLATE names no Wine prefix: run the tests through tools/test.sh")
    # Two screens joined by Xinerama: the two monitors Wine is to report.
    xvfb, display = testbed.start_xvfb(
        root, ["-screen", "0", "800x600x24", "-screen", "1", "640x480x24", "+xinerama"], "two monitors")
    prefix, home, shots = (os.path.join(root, d) for d in ("prefix", "home", "shots"))
    os.makedirs(home)
    os.makedirs(shots)
    env = dict(os.environ)
    for name in ("VEK_OWN_PREFIX", "WINESERVER", "WINELOADER"):
        env.pop(name, None)
    env.update(WINEPREFIX=prefix, HOME=home, DISPLAY=display, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=")
    try:
        subprocess.run(["cp", "-a", template, prefix], check=True, stdin=subprocess.DEVNULL)
        # Set before the prefix's desktop starts: it reads the display's monitors once, and the
        # prefix's programs take them from it. The server and services start here, detached from
        # every output (CTest would wait for Wine's service processes if they inherited ours).
        subprocess.run([WINE64, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "UseXRandR", "/d", "N", "/f"],
                       env=env, timeout=120, check=True, **QUIET)
        subprocess.run([WINESERVER, "-k"], env=env, timeout=30, check=False, **QUIET)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=30, check=False, **QUIET)
        subprocess.run([WINE64, "wineboot"], env=env, timeout=180, check=False, **QUIET)
        subprocess.run([WINESERVER, "-p"], env=env, timeout=30, check=False, **QUIET)

        test_env = dict(env, VEK_EXPECT_MONITORS="2", VEK_SHELL2_SCREENSHOTS=testbed.winpath(shots))
        log_path = os.path.join(root, "test.out")
        with open(log_path, "wb") as log:
            test = subprocess.Popen([WINE64, os.path.join(args.bin, "shell2_windows.exe"), "--gtest_color=no",
                                     "--gtest_filter=" + TEST], cwd=args.bin, env=test_env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        done = set()
        deadline = time.monotonic() + 180
        while True:
            for ready in sorted(glob.glob(os.path.join(shots, "*.ready"))):
                name = os.path.basename(ready)[:-len(".ready")]
                if name not in done:
                    done.add(name)
                    check_screenshot(name, ready, display, root, failures)
                    open(os.path.join(shots, name + ".done"), "w").close()
            if test.poll() is not None:
                break
            if time.monotonic() > deadline:
                test.kill()
                failures.append("the test program did not end in time")
                break
            time.sleep(0.1)
        code = test.wait(30)
        print(open(log_path, errors="replace").read())
        if code != 0:
            failures.append("shell2_windows.exe ended with %s" % code)
        if sorted(done) != ["green", "red"]:
            failures.append("screenshots offered: %s" % sorted(done))
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, timeout=30, check=False, **QUIET)
        subprocess.run([WINESERVER, "-w"], env=env, timeout=30, check=False, **QUIET)
        shutil.rmtree(prefix, ignore_errors=True)
        xvfb.terminate()
        try:
            xvfb.wait(10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    # The testbed driver's Xvfb start and path helpers (testbed/driver/testbed.py).
    sys.path.insert(0, args.driver)
    import testbed
    base = os.environ.get("VEK_TMP") or tempfile.gettempdir()
    os.makedirs(base, exist_ok=True)
    root = tempfile.mkdtemp(prefix="vek-twomon-", dir=base)
    failures = []
    started = time.monotonic()
    try:
        run(args, root, failures, testbed)
    except Exception as error:  # reported below, with the run's folder kept
        failures.append("%s: %s" % (type(error).__name__, error))
    print("whole case %.1f s" % (time.monotonic() - started))
    if failures:
        print("FAILED (run folder %s):\n  %s" % (root, "\n  ".join(failures)))
        return 1
    shutil.rmtree(root, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
