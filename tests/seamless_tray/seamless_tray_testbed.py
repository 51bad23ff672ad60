"""The tray mirror end to end on two simulated machines (testbed/driver/testbed.py): the real
VekShell.exe in the session machine, VekSessionHost.exe with the real VekSeamless.dll in the client
machine. A session program (VekSessionApp.exe, launched through the client's ring) adds a
notification-area icon the Windows way; the icon must appear in the client's notification area
(Wine's standalone tray window on the client display, shown while it holds an icon; its icons
are drawn into it, not X windows of their own), an X mouse click on the icon's slot must reach the
session program's callback, and its delete must remove it again (the tray is hidden). Then texts
that fill their NOTIFYICONDATA fields, in every layout, must reach the client's notification area.

usage: seamless_tray_testbed.py --bin DIR --driver DIR
"""

import argparse
import os
import re
import subprocess
import sys


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--driver", required=True)
    return parser.parse_args()


def tray_window(display):
    """(id, x, y, width, height) of Wine's standalone tray window while it is shown, else None."""
    tree = subprocess.run(["xwininfo", "-root", "-children", "-display", display], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True, timeout=30).stdout
    for line in tree.splitlines():
        match = re.match(r"\s+(0x[0-9a-f]+) \"Wine System Tray\"", line)
        if not match:
            continue
        info = subprocess.run(["xwininfo", "-id", match.group(1), "-display", display], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True, timeout=30).stdout
        if "IsViewable" not in info:
            continue
        value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (match.group(1), value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                value("Height"))
    return None


def tray_first_slot(bed, testbed):
    """The screen point of the first icon slot of the client's tray while the tray is shown (Wine
    shows its standalone tray while it holds an icon and hides it when the last one goes), else
    None. The slot is found in a capture of the tray window: the top left of its white client area,
    below the caption Wine draws itself."""
    window = tray_window(bed.client.display)
    if not window:
        return None
    wid, left, top, width, height = window
    path = os.path.join(bed.root, "tray.png")
    subprocess.run(["import", "-display", bed.client.display, "-window", wid, "-quality", "90", "PNG24:" + path],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    w, h, pixel = testbed.read_png(path)
    white_rows = [y for y in range(h) if sum(pixel(x, y) == (255, 255, 255) for x in range(w)) > w * 0.8]
    if not white_rows:
        return None
    # The client area is the run of white rows at the bottom (the caption above it has a white
    # top edge too).
    first = white_rows[-1]
    while first - 1 in white_rows:
        first -= 1
    white = [x for x in range(w) if pixel(x, first) == (255, 255, 255)]
    return (left + white[0] + 8, top + first + 8)


def run(bed, testbed, failures, logs):
    bed.require("VekSessionHost.exe", "VekSeamless.dll", "VekDwh.exe", "VekShell.exe", "VekTestServer.exe",
                "VekSessionApp.exe")
    bed.start_machines()
    bed.set_debug_log(bed.client, testbed.PLUGIN_DEBUG_KEY, logs["plugin"])
    bed.set_debug_log(bed.session, testbed.SHELL_DEBUG_KEY, logs["shell"])
    # Bit 0x1: both sides log every tray command and callback.
    bed.client.reg_add(testbed.PLUGIN_DEBUG_KEY, "modules", "1")
    bed.session.reg_add(testbed.SHELL_DEBUG_KEY, "modules", "1")

    control = os.path.join(bed.root, "app-control.txt")
    events_file = os.path.join(bed.root, "app-events.txt")
    open(control, "w").close()
    launch = os.path.join(bed.root, "app.rdp")
    with open(launch, "w", newline="") as f:
        f.write("full address:s:testbed\r\nremoteapplicationprogram:s:%s\r\n"
                "remoteapplicationcmdline:s:--windows 1 --name TrayApp --control %s --events %s\r\n"
                % (testbed.winpath(os.path.join(bed.bin_dir, "VekSessionApp.exe")), testbed.winpath(control),
                   testbed.winpath(events_file)))
    bed.start_server()
    bed.start_seamless_host(ring="VekTrayTestbedRing-%d" % os.getpid(), launches=[launch])
    bed.wait_seamless_hello()

    def events():
        return testbed.read_text(events_file).splitlines()

    # The program adds its icon only when told, so the tray is looked at while the program is up
    # and surely has none.
    bed.wait_for(lambda: any(" ready windows=1" in e for e in events()), 90, "the session program's window")
    if tray_window(bed.client.display):
        failures.append("the client's tray was shown before the session program added its icon")
    with open(control, "a") as f:
        f.write("tray add\n")
    bed.wait_for(lambda: any(" tray add " in e for e in events()), 90, "the session program's tray add")
    add = [e for e in events() if " tray add " in e][0]
    if "answer=1" not in add:
        failures.append("the add was not answered with success: %r" % add)
    # Wine's shell in the session cannot read another process's icon handle, so the icon travels
    # without pixels: the slot is there, empty.
    x, y = bed.wait_for(lambda: tray_first_slot(bed, testbed), 30, "the icon in the client's notification area")

    # A click on the mirrored icon reaches the program's callback in the session.
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "sleep", "0.3", "click", "1"],
                   env=dict(os.environ, DISPLAY=bed.client.display), check=True, timeout=30,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bed.wait_for(lambda: any(re.search(r"tray callback id=1 message=\S+ lparam=0x20[12]\b", e) for e in events()),
                 30, "the click at the session program's callback")

    with open(control, "a") as f:
        f.write("tray delete\n")
    bed.wait_for(lambda: any(" tray delete " in e for e in events()), 30, "the session program's tray delete")
    delete = [e for e in events() if " tray delete " in e][0]
    if "answer=1" not in delete:
        failures.append("the delete was not answered with success: %r" % delete)
    bed.wait_for(lambda: not tray_window(bed.client.display), 30, "the icon gone from the client's notification area")

    # A text that fills its field to the last character (no terminator), in every layout and
    # version and for each of the three texts: the shell takes the field's size minus one
    # characters, the client shows them, and the program's Shell_NotifyIcon succeeds.
    sizes = {"tip": 128, "info": 256, "title": 64}
    cases = [(layout, version, field) for layout in ("ansi32", "ansi64", "wide32", "wide64") for version in (3, 4)
             for field in ("tip", "info", "title")]
    with open(control, "a") as f:
        for case in cases:
            f.write("tray fill %s %d %s\n" % case)
    bed.wait_for(lambda: sum(" tray fill " in e for e in events()) >= len(cases), 120, "the filled-field icons")
    fills = [e for e in events() if " tray fill " in e]
    for layout, version, field in cases:
        line = [e for e in fills if " tray fill %s v%d %s " % (layout, version, field) in e]
        if not line or "add=1 delete=1" not in line[0]:
            failures.append("%s v%d %s filling its field: %r" % (layout, version, field, line))
    plugin_log = testbed.folder_text(logs["plugin"])
    for field, label in (("tip", "Tip: "), ("info", "Text:  "), ("title", "Title: ")):
        # The plug-in logs the data of each add and each delete (debug bit 0x1).
        runs = re.findall(re.escape(label) + r"(W+)\r?\n", plugin_log)
        shown = sum(len(run) == sizes[field] - 1 for run in runs)
        if shown != 16 or len(runs) != 16:
            failures.append("the client showed %d of 16 %s texts of %d characters (%d filled texts in all)"
                            % (shown, field, sizes[field] - 1, len(runs)))

    with open(control, "a") as f:
        f.write("exit\n")
    bed.command("logoff")
    code = bed.wait_exit(bed.host, 90, "the session host")
    if code != 0:
        failures.append("the session host ended with %s" % code)
    if failures:
        print("--- events\n" + testbed.read_text(events_file))


def main():
    args = parse_args()
    sys.path.insert(0, args.driver)
    import testbed
    bed = testbed.Testbed(args.bin, name="seamless-tray")
    logs = {"plugin": os.path.join(bed.root, "plugin-logs"), "shell": os.path.join(bed.root, "shell-logs")}

    def body(bed, failures):
        run(bed, testbed, failures, logs)
    return testbed.run_case(bed, body)


if __name__ == "__main__":
    sys.exit(main())
