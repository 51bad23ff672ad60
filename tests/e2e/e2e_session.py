"""One seamless session end to end on two simulated machines, as a user sees it.

The stand-in client VekSessionHost.exe loads the real VekSeamless.dll (which starts the real
VekDwh.exe) in the client prefix; the stand-in terminal server runs the real VekShell.exe (hook
DLL, stub) in the session prefix. A launch request written into the client's launch-request ring
starts VekSessionApp.exe in the session: two windows and a notification-area icon. Each step below
is a named check with its own time limit; a failed check is reported and the scenario goes on
where it can, so one run tells which parts of the product work.

  dummies        each remote window has exactly one dummy taskbar window in VekDwh, titled
                 "<title> (Remote)"
  icons          the taskbar icons the plug-in built for each remote window (sent to the session
                 window with "VEKAPPTASKBARICON") show the remote program's icon: 16 x 16 and 32 x 32,
                 centre colour of the program's icon. (Under Wine 8 WM_GETICON to another process's
                 window fails, so the shell falls back to the program file's first icon, and the
                 dummy window's icon cannot be read from outside VekDwh.)
  region         the session window is shown, its region equals the union of the remote windows'
                 rectangles
  screenshot     the client display shows each remote window's colour inside its rectangle and
                 nothing of the session's bare desktop (white: the session display's root) outside
  move           a remote move: the region follows
  minimize       a remote minimize: the window leaves the region, its dummy window is minimized
  restore        and back
  tray-add       the shell's answer to the program's NIM_ADD is success (the client mirrored it)
  tray-click     a click on the mirrored icon (the taskbar's callback to the session window)
                 reaches the remote program's tray callback
  latency        N remote moves: time from the move (stamp in the session program) to the
                 session window's new region (stamp in the client host), median and p95
  second-launch  a second program through the ring into the running session: its window gets a
                 dummy window and joins the region; one session, no second connection
  reconnect      an injected disconnection and reconnection: afterwards each remote window has
                 exactly one dummy window and the region is their union, also after a move
  close          closing the windows one by one: the region and the dummy windows follow
  session-end    closing the last window ends the session: the server logs the session off and
                 exits 0, the client host sees DISCONNECTED and TERMINATED and exits 0, no program
                 is left in either prefix

usage: e2e_session.py --bin DIR --driver DIR --artifacts DIR [--moves N] [--screenshots DIR]
                      [--only-demo]
"""

import argparse
import os
import re
import statistics
import sys
import time

WHITE_ROOT = ["-wr"]  # the session display's bare desktop is white
SCREEN_W, SCREEN_H = 1280, 1024
RING_PREFIX = "VekE2eRing"
SHELL_POLL_MS = 150       # WindowPollSleep given to the shell (its default)
SHELL_POLL_MIN_MS = 15    # WindowPollSleepMin (its default)
DISCONNECT_TIMEOUT_MS = 1500


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--moves", type=int, default=120)
    parser.add_argument("--screenshots", help="folder for the client display's PNG at each step")
    parser.add_argument("--demo", action="store_true",
                        help="demonstration: screenshots at each step, no latency run, a short summary")
    return parser.parse_args()


# ---- regions as sets of pixels --------------------------------------------------------------------

def clip(rect):
    l, t, r, b = rect
    return (max(l, 0), max(t, 0), min(r, SCREEN_W), min(b, SCREEN_H))


def cells(rects):
    """The union of rectangles as a set of cells of the grid their edges make."""
    rects = [clip(r) for r in rects]
    rects = [r for r in rects if r[0] < r[2] and r[1] < r[3]]
    xs = sorted({v for r in rects for v in (r[0], r[2])})
    ys = sorted({v for r in rects for v in (r[1], r[3])})
    return rects, xs, ys


def same_area(a, b):
    """True when two lists of (l, t, r, b) cover exactly the same pixels (within the screen)."""
    ra, _, _ = cells(a)
    rb, _, _ = cells(b)
    xs = sorted({v for r in ra + rb for v in (r[0], r[2])})
    ys = sorted({v for r in ra + rb for v in (r[1], r[3])})
    for i in range(len(xs) - 1):
        for j in range(len(ys) - 1):
            cx, cy = xs[i], ys[j]
            ina = any(r[0] <= cx < r[2] and r[1] <= cy < r[3] for r in ra)
            inb = any(r[0] <= cx < r[2] and r[1] <= cy < r[3] for r in rb)
            if ina != inb:
                return False
    return True


def parse_rects(words):
    rects = []
    for word in words:
        parts = word.split(",")
        if len(parts) == 4 and all(re.fullmatch(r"-?\d+", p) for p in parts):
            rects.append(tuple(int(p) for p in parts))
    return rects


# ---- the session program -------------------------------------------------------------------------

class App:
    """One VekSessionApp.exe in the session, steered through its command file."""

    def __init__(self, bed, testbed, tag, windows, rects, tray):
        self.bed, self.tb, self.tag = bed, testbed, tag
        self.control = os.path.join(bed.root, "app-%s-control.txt" % tag)
        self.events_path = os.path.join(bed.root, "app-%s-events.txt" % tag)
        open(self.control, "w").close()
        self.rdp = os.path.join(bed.root, "app-%s.rdp" % tag)
        args = ["--windows", str(windows), "--name", tag, "--control", testbed.winpath(self.control),
                "--events", testbed.winpath(self.events_path)]
        for r in rects:
            args += ["--rect", "%d,%d,%d,%d" % r]
        if tray:
            args.append("--tray")
        self.lines = ["full address:s:testbed",
                      "remoteapplicationprogram:s:%s" % testbed.winpath(os.path.join(bed.bin_dir, "VekSessionApp.exe")),
                      "remoteapplicationcmdline:s:%s" % " ".join(args)]
        with open(self.rdp, "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in self.lines))

    def send(self, line):
        with open(self.control, "a") as f:
            f.write(line + "\n")

    def events(self):
        out = []
        for line in self.tb.read_text(self.events_path).splitlines():
            stamp, _, text = line.partition(" ")
            if stamp.isdigit():
                out.append((int(stamp), text))
        return out

    def texts(self):
        return [t for _, t in self.events()]

    def has(self, prefix):
        return any(t.startswith(prefix) for t in self.texts())

    def finished(self):
        return self.has("exit code=0")

    def windows(self, timeout=10):
        """Open windows by index: {i: (rect, iconic, visible)} from a fresh dump."""
        before = sum(1 for t in self.texts() if t.startswith("dumped "))
        self.send("dump")
        self.bed.wait_for(lambda: sum(1 for t in self.texts() if t.startswith("dumped ")) > before, timeout,
                          "%s's window dump" % self.tag)
        texts = self.texts()
        last = max(i for i, t in enumerate(texts) if t.startswith("dumped "))
        start = last
        while start > 0 and texts[start - 1].startswith("rect "):
            start -= 1
        result = {}
        for t in texts[start:last]:
            m = re.match(r"rect (\d+) (-?\d+) (-?\d+) (-?\d+) (-?\d+) visible=(\d) iconic=(\d)", t)
            if m:
                result[int(m.group(1))] = ((int(m.group(2)), int(m.group(3)), int(m.group(4)), int(m.group(5))),
                                           m.group(7) == "1", m.group(6) == "1")
        return result

    def colour(self, index):
        for t in self.texts():
            m = re.match(r"window %d hwnd=\S+ rect=\S+ color=([0-9a-f]{6})" % index, t)
            if m:
                v = int(m.group(1), 16)
                return (v >> 16, (v >> 8) & 0xFF, v & 0xFF)
        return None


ICON_CENTRES = [(250, 210, 20), (230, 40, 200)]  # the .ico resources' centres: window i uses i % 2


# ---- the scenario --------------------------------------------------------------------------------

class Scenario:
    def __init__(self, bed, testbed, args):
        self.bed, self.tb, self.args = bed, testbed, args
        self.results = []   # (name, passed, detail)
        self.apps = []
        self.shots = args.screenshots
        self.step = 0
        self.logs = {"plugin": os.path.join(bed.root, "plugin-logs"), "shell": os.path.join(bed.root, "shell-logs")}
        self.region_log = os.path.join(bed.root, "region-log.txt")
        self.dump_path = os.path.join(bed.root, "host-dump.txt")

    # -- bookkeeping

    def check(self, name, probe, timeout, what=None):
        """Polls probe() -> (ok, detail) until ok or timeout seconds; records the result."""
        deadline = time.monotonic() + timeout
        detail = ""
        while True:
            try:
                ok, detail = probe()
            except self.tb.TestbedError as error:
                ok, detail = False, str(error)
            if ok or time.monotonic() > deadline:
                break
            for title, process in (("session host", self.bed.host), ("server", self.bed.server)):
                if process is not None and process.poll() is not None and name != "session-end":
                    detail += " (the %s has ended with %s)" % (title, process.returncode)
                    deadline = 0
            time.sleep(0.2)
        self.results.append((name, ok, detail if not ok else (what or detail)))
        print("%-14s %s  %s" % (name, "PASS" if ok else "FAIL", (what or detail) if ok else detail), flush=True)
        return ok

    def shot(self, label):
        if not self.shots:
            return None
        self.step += 1
        os.makedirs(self.shots, exist_ok=True)
        path = os.path.join(self.shots, "%02d-%s.png" % (self.step, label))
        # A frame or two after the last change (the server sends one every 100 ms).
        time.sleep(0.6)
        self.bed.screenshot(path)
        return path

    # -- views of the client

    def dump(self, timeout=10):
        """The host's dump: (visible, type, region rects, windows as dicts)."""
        try:
            os.unlink(self.dump_path)
        except FileNotFoundError:
            pass
        self.bed.command("dump " + self.tb.winpath(self.dump_path))
        self.bed.wait_for(lambda: os.path.exists(self.dump_path), timeout, "the host's dump")
        text = self.tb.read_text(self.dump_path)
        visible, kind, rects, windows = False, 0, [], []
        for line in text.splitlines():
            if line.startswith("region "):
                words = line.split()
                fields = dict(w.split("=", 1) for w in words[1:4])
                visible, kind = fields["visible"] == "1", int(fields["type"])
                rects = parse_rects(words[4:])
            elif line.startswith("window "):
                head, _, title = line.partition(" title=")
                fields = dict(w.split("=", 1) for w in head.split()[1:])
                fields["title"] = title
                windows.append(fields)
        return visible, kind, rects, windows

    def expected_rects(self):
        rects = []
        for app in self.apps:
            if app.finished():
                continue
            for rect, iconic, visible in app.windows().values():
                if visible and not iconic:
                    rects.append(rect)
        return rects

    def all_windows(self):
        """[(app, index, rect, iconic)] of every open remote window."""
        out = []
        for app in self.apps:
            if app.finished():
                continue
            for index, (rect, iconic, _) in sorted(app.windows().items()):
                out.append((app, index, rect, iconic))
        return out

    # -- probes

    def probe_region(self):
        expected = self.expected_rects()
        visible, kind, rects, _ = self.dump()
        if not expected:
            return (not visible or not rects), "visible=%s rects=%s" % (visible, rects)
        ok = visible and kind != 0 and same_area(rects, expected)
        return ok, "session window visible=%s region type=%d %s, remote windows %s" % (visible, kind, rects, expected)

    def probe_dummies(self, icons=False):
        windows = self.all_windows()
        _, _, _, host_windows = self.dump()
        dummies = [w for w in host_windows if w["exe"].lower() == "vekdwh.exe"]
        problems = []
        for app, index, _, iconic in windows:
            title = "%s %d (Remote)" % (app.tag, index)
            mine = [w for w in dummies if w["title"] == title]
            if len(mine) != 1:
                problems.append("%d dummy windows titled %r" % (len(mine), title))
                continue
            if icons:
                centre = icon_centre(mine[0]["bigicon"])
                want = ICON_CENTRES[index % 2]
                if not centre or max(abs(a - b) for a, b in zip(centre, want)) > 12:
                    problems.append("%r: big icon %s, centre should be %02x%02x%02x"
                                    % (title, mine[0]["bigicon"], *want))
        remote_titles = {"%s %d (Remote)" % (a.tag, i) for a, i, _, _ in windows}
        strays = [w["title"] for w in dummies if w["title"].endswith("(Remote)") and w["title"] not in remote_titles]
        if strays:
            problems.append("dummy windows of no remote window: %s" % strays)
        if icons and problems:
            built = [e for e in self.bed.host_events() if e.startswith("taskbar icons ")]
            problems.append("the plug-in's VEKAPPTASKBARICON icons: %s" % (built[-4:] or "none"))
        detail = "; ".join(problems) if problems else "%d remote windows, one dummy window each" % len(windows)
        if not windows:
            return False, "no remote window open"
        return not problems, detail

    def probe_icons(self):
        windows = self.all_windows()
        built = [e for e in self.bed.host_events() if e.startswith("taskbar icons ")]
        want = "%02x%02x%02x" % ICON_CENTRES[0]
        problems = []
        if len(built) < len(windows):
            problems.append("%d taskbar icon pairs for %d remote windows" % (len(built), len(windows)))
        for line in built:
            m = re.match(r"taskbar icons small=(\S+) big=(\S+)$", line)
            small, big = (m.group(1), m.group(2)) if m else ("?", "?")
            if not (small.startswith("16x16:") and big.startswith("32x32:")
                    and close_colour(small, ICON_CENTRES[0]) and close_colour(big, ICON_CENTRES[0])):
                problems.append("%r: want 16x16 and 32x32 with centre %s" % (line, want))
        return not problems, "; ".join(problems) or "%d icon pairs, centre %s" % (len(built), want)

    def probe_dummy_iconic(self, app, index, iconic):
        _, _, _, host_windows = self.dump()
        title = "%s %d (Remote)" % (app.tag, index)
        mine = [w for w in host_windows if w["exe"].lower() == "vekdwh.exe" and w["title"] == title]
        if len(mine) != 1:
            return False, "%d dummy windows titled %r" % (len(mine), title)
        return (mine[0]["iconic"] == ("1" if iconic else "0"),
                "dummy window %r iconic=%s" % (title, mine[0]["iconic"]))

    def probe_screenshot(self, path):
        self.bed.screenshot(path)
        width, height, pixel = self.tb.read_png(path)
        windows = [(a, i, r) for a, i, r, iconic in self.all_windows() if not iconic]
        problems = []
        for app, index, (l, t, r, b) in windows:
            want = app.colour(index)
            # Below the caption, in the middle of the client area.
            x, y = (l + r) // 2, min((t + b) // 2 + 12, b - 5)
            got = pixel(x, y)
            if max(abs(p - q) for p, q in zip(got, want)) > 30:
                problems.append("%s %d at %d,%d shows %s, not %s" % (app.tag, index, x, y, got, want))
        outside = white = 0
        for y in range(8, height, 48):
            for x in range(8, width, 48):
                if any(l - 4 <= x < r + 4 and t - 4 <= y < b + 4 for _, _, (l, t, r, b) in windows):
                    continue
                outside += 1
                if min(pixel(x, y)) >= 200:
                    white += 1
                    if white <= 5:
                        problems.append("session desktop (white) at %d,%d outside the remote windows" % (x, y))
        if white > 5:
            problems.append("... %d of %d samples outside the windows are white" % (white, outside))
        return not problems, "; ".join(problems) or "%d windows in their colours, %d samples outside, none white" % (
            len(windows), outside)

    # -- the steps

    def start(self):
        bed, tb = self.bed, self.tb
        bed.require("VekSessionHost.exe", "VekSeamless.dll", "VekDwh.exe", "VekShell.exe", "VekTestServer.exe",
                    "VekSessionApp.exe", "VekShellHookRelay.exe")
        bed.start_machines()
        bed.set_debug_log(bed.client, tb.PLUGIN_DEBUG_KEY, self.logs["plugin"])
        bed.set_debug_log(bed.session, tb.SHELL_DEBUG_KEY, self.logs["shell"])
        bed.client.reg_add(tb.PLUGIN_SETTINGS_KEY, "DisconnectTimeout", DISCONNECT_TIMEOUT_MS)
        bed.session.reg_add(tb.SHELL_SETTINGS_KEY, "WindowPollSleep", SHELL_POLL_MS)
        bed.session.reg_add(tb.SHELL_SETTINGS_KEY, "WindowPollSleepMin", SHELL_POLL_MIN_MS)
        app = App(bed, tb, "AppA", 2, [(120, 140, 420, 300), (640, 360, 440, 320)], tray=True)
        self.apps.append(app)
        bed.start_server("--frame-ms", "100")
        # Wine sends the shell no shell-hook messages: the testbed's relay stands in for them.
        bed.start_shell_hook_relay()
        bed.start_seamless_host(ring="%s-%d" % (RING_PREFIX, os.getpid()), launches=[app.rdp],
                                extra=["--region-log", tb.winpath(self.region_log)])
        bed.wait_seamless_hello()
        bed.wait_for(lambda: app.has("ready "), 60, "the session program's windows")

    def run(self):
        bed = self.bed
        a = self.apps[0]
        self.check("dummies", lambda: self.probe_dummies(), 30)
        if self.icons_logged:
            self.check("icons", self.probe_icons, 15)
        self.check("region", self.probe_region, 20)
        shot = os.path.join(self.args.artifacts, "client-display.png")
        self.check("screenshot", lambda: self.probe_screenshot(shot), 20)
        self.shot("two-windows")

        a.send("move 0 200 420")
        self.check("move", self.probe_region, 15)
        self.shot("moved")
        a.send("minimize 1")
        self.check("minimize", lambda: both(self.probe_region(), self.probe_dummy_iconic(a, 1, True)), 15)
        self.shot("minimized")
        a.send("restore 1")
        self.check("restore", lambda: both(self.probe_region(), self.probe_dummy_iconic(a, 1, False)), 15)
        self.shot("restored")
        # A title changed in a session that has been quiet for a while (the relay that stands in
        # for the system's shell-hook messages looks at idle windows only now and then).
        time.sleep(3)
        a.send("title 1 AppA renamed")
        self.check("retitle", lambda: both(dummies_titled(self, "AppA renamed (Remote)", 1),
                                           gone_dummy(self, "AppA 1 (Remote)")), 15)
        a.send("title 1 AppA 1")
        self.check("retitle-back", self.probe_dummies, 15)

        self.check("tray-add", lambda: (a.has("tray add answer=1 sent=1"),
                                        "; ".join(t for t in a.texts() if t.startswith("tray ")) or "no tray event"), 20)
        bed.command("trayclick 1 0x201 0x202")
        self.check("tray-click", lambda: (a.has("tray callback id=1 message=0x201")
                                          and a.has("tray callback id=1 message=0x202"),
                                          "; ".join(t for t in a.texts() if t.startswith("tray ")) or "no tray event"),
                   15)

        if not self.args.demo:
            self.latency(a)

        b = App(bed, self.tb, "AppB", 1, [(380, 80, 380, 260)], tray=False)
        self.apps.append(b)
        connections = self.connections()
        self.launch_second(b)
        self.check("second-launch", lambda: both((b.has("ready windows=1"), "the second program's windows: %s"
                                                  % [t for t in b.texts() if t.startswith(("window", "ready"))]),
                                                 self.probe_dummies(), self.probe_region(),
                                                 (self.connections() == connections,
                                                  "connections %d" % self.connections())), 40)
        self.shot("second-program")

        self.reconnect(a, connections)

        a.send("close 1")
        self.check("close", lambda: both(self.probe_dummies(), self.probe_region(),
                                         gone_dummy(self, "AppA 1 (Remote)")), 20)
        self.shot("closed-one")
        b.send("close 0")
        self.check("close-program", lambda: both((b.has("exit code=0"), "second program exited: %s"
                                                  % b.has("exit code=0")),
                                                 self.probe_dummies(), self.probe_region(),
                                                 gone_dummy(self, "AppB 0 (Remote)")), 20)
        self.shot("one-window-left")
        a.send("close 0")
        self.session_end(a)

    # -- what the client under test does: here the testbed's session host

    # The host logs the taskbar icons the plug-in hands to the session window.
    icons_logged = True

    def client_end_problems(self):
        events = self.bed.host_events()
        last_connect = max(i for i, e in enumerate(events) if e.startswith("init event CONNECTED"))
        tail = events[last_connect:]
        return ["the host log lacks %r after the last connection" % event
                for event in ("init event DISCONNECTED", "init event TERMINATED", "session end flags=0")
                if not any(e.startswith(event) for e in tail)]

    def connections(self):
        return self.count_host("init event CONNECTED")

    def launch_second(self, app):
        self.bed.command("launch " + self.tb.winpath(app.rdp))

    def reconnect(self, a, connections):
        bed = self.bed
        bed.command("drop")
        bed.wait_for(lambda: self.count_host("init event DISCONNECTED") >= 1, 20, "the channel's DISCONNECTED")
        self.shot("disconnected")
        bed.command("reconnect")
        bed.wait_for(lambda: self.count_host("init event CONNECTED") >= connections + 1, 30, "the reconnection")
        self.check("reconnect", lambda: both(self.probe_dummies(), self.probe_region()), 40)
        a.send("move 0 260 470")
        self.check("reconnect-move", lambda: both(self.probe_dummies(), self.probe_region()), 20)
        self.shot("reconnected")

    def count_host(self, prefix):
        return sum(1 for e in self.bed.host_events() if e.startswith(prefix))

    def latency(self, app):
        """Remote moves of window 0 back and forth; for each, the first region line after the move
        whose rectangles are the new union."""
        others = [r for i, (r, iconic, visible) in app.windows().items() if i != 0 and visible and not iconic]
        rect, _, _ = app.windows()[0]
        w, h = rect[2] - rect[0], rect[3] - rect[1]
        samples, lost = [], 0
        for n in range(self.args.moves):
            if n >= 5 and not samples:
                lost = self.args.moves - n + lost
                break  # the region does not follow moves at all: no use waiting for every one
            x, y = 100 + (n % 2) * 60 + (n % 7) * 4, 420 + (n % 5) * 8
            before = len(app.events())
            app.send("move 0 %d %d" % (x, y))
            try:
                self.bed.wait_for(lambda: any(t.startswith("moved 0 %d %d" % (x, y)) for _, t in app.events()[before:]),
                                  5, "the move")
            except self.tb.TestbedError:
                lost += 1
                continue
            stamp = [s for s, t in app.events()[before:] if t.startswith("moved 0 %d %d" % (x, y))][0]
            target = others + [(x, y, x + w, y + h)]
            seen = None
            deadline = time.monotonic() + 5
            while seen is None and time.monotonic() < deadline:
                for line in self.tb.read_text(self.region_log).splitlines():
                    words = line.split()
                    if len(words) < 3 or not words[0].isdigit() or int(words[0]) < stamp:
                        continue
                    if words[1] == "visible=1" and same_area(parse_rects(words[4:]), target):
                        seen = int(words[0])
                        break
                if seen is None:
                    time.sleep(0.01)
            if seen is None:
                lost += 1
            else:
                samples.append((seen - stamp) / 10000.0)
        ok = len(samples) >= 100 and lost <= max(2, self.args.moves // 20)
        report = "no move reached the region"
        if samples:
            ordered = sorted(samples)
            p95 = ordered[min(len(ordered) - 1, int(round(0.95 * len(ordered))) - 1)]
            report = ("moves=%d measured=%d lost=%d median_ms=%.1f p95_ms=%.1f min_ms=%.1f max_ms=%.1f"
                      % (self.args.moves, len(samples), lost, statistics.median(ordered), p95, ordered[0], ordered[-1]))
        text = ("remote move (VekSessionApp, stamp before SetWindowPos) -> session window region (VekSessionHost, "
                "GetWindowRgn polled every 1 ms), both GetSystemTimePreciseAsFileTime\n%s\n"
                "shell WindowPollSleep=%d ms WindowPollSleepMin=%d ms (the hook asks for a poll at once on a move); "
                "plug-in LocalUpdateTime=50 ms (default); server frame interval 100 ms (not in the path)\n"
                % (report, SHELL_POLL_MS, SHELL_POLL_MIN_MS))
        os.makedirs(self.args.artifacts, exist_ok=True)
        with open(os.path.join(self.args.artifacts, "latency.txt"), "w") as f:
            f.write(text)
        print(text, end="")
        self.results.append(("latency", ok, report))
        print("%-14s %s  %s" % ("latency", "PASS" if ok else "FAIL", report), flush=True)

    def session_end(self, app):
        bed, tb = self.bed, self.tb

        def ended():
            host, server = bed.host.poll(), bed.server.poll()
            return (host is not None and server is not None,
                    "host exit %s, server exit %s, program events %s" % (host, server, app.texts()[-3:]))
        ok = self.check("session-end", ended, 60)
        problems = []
        if ok:
            if bed.host.returncode != 0:
                problems.append("client exit code %s" % bed.host.returncode)
            if bed.server.returncode != 0:
                problems.append("server exit code %s" % bed.server.returncode)
            server_log = tb.read_text(bed.server_log)
            if "WTSLogoffSession" not in server_log:
                problems.append("the server's log shows no log-off through WTSLogoffSession")
            problems.extend(self.client_end_problems())
            if not app.has("exit code=0"):
                problems.append("the session program did not exit by itself")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.programs_left():
                time.sleep(0.5)
            if self.programs_left():
                problems.append("programs left in the prefixes: %s" % self.programs_left())
        self.results.append(("session-end-details", ok and not problems, "; ".join(problems) or "clean"))
        print("%-14s %s  %s" % ("end-details", "PASS" if ok and not problems else "FAIL",
                                "; ".join(problems) or "log-off, DISCONNECTED/TERMINATED, exit 0, no program left"))
        self.shot("session-ended")

    # Programs of the test's own that may outlive the session (a watcher of the desktop).
    observers = ()

    def programs_left(self):
        """The system's programs (Vek*.exe, runonce) still running in either prefix; Wine's own
        services go with wineserver -k at the end. Each command line is matched whole and cut
        only for the report: a checkout under a long path pushes the program's name past any cut."""
        return ["%s %s" % (pid, cmdline[:80]) for pid, cmdline in self.bed.prefix_processes()
                if re.search(r"(?i)vek\w*\.exe|runonce", cmdline)
                and not any(name in cmdline for name in self.observers)]


def both(*results):
    ok = all(r[0] for r in results)
    return ok, "; ".join(r[1] for r in results if not r[0]) if not ok else "; ".join(r[1] for r in results)


def dummies_titled(scenario, title, want):
    _, _, _, windows = scenario.dump()
    n = sum(1 for w in windows if w["exe"].lower() == "vekdwh.exe" and w["title"] == title)
    return n == want, "%d dummy windows titled %r (want %d)" % (n, title, want)


def gone_dummy(scenario, title):
    return dummies_titled(scenario, title, 0)


def close_colour(text, want):
    centre = icon_centre(text)
    return centre is not None and max(abs(a - b) for a, b in zip(centre, want)) <= 12


def icon_centre(text):
    m = re.match(r"\d+x\d+:([0-9a-f]{6})$", text or "")
    if not m:
        return None
    v = int(m.group(1), 16)
    return (v >> 16, (v >> 8) & 0xFF, v & 0xFF)


def main(scenario_class=Scenario, name="e2e"):
    args = parse_args()
    sys.path.insert(0, args.driver)
    import testbed
    os.makedirs(args.artifacts, exist_ok=True)
    bed = testbed.Testbed(args.bin, name=name, session_xvfb_args=WHITE_ROOT)

    def body(bed, failures):
        scenario = scenario_class(bed, testbed, args)
        try:
            scenario.start()
            scenario.run()
        finally:
            passed = [n for n, ok, _ in scenario.results if ok]
            failed = [(n, d) for n, ok, d in scenario.results if not ok]
            print("checks passed: %s" % (", ".join(passed) or "none"))
            print("checks failed: %s" % (", ".join(n for n, _ in failed) or "none"))
            with open(os.path.join(args.artifacts, "checks.txt"), "w") as f:
                for n, ok, d in scenario.results:
                    f.write("%s %s %s\n" % ("PASS" if ok else "FAIL", n, d))
        failures.extend("%s: %s" % (n, d) for n, d in failed)
    return testbed.run_case(bed, body, "e2e scenario")


if __name__ == "__main__":
    sys.exit(main())
