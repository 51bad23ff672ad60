"""Whole testbed sessions: VekSessionHost.exe with VekFakePlugin.dll in the client prefix, the stand-in
terminal server with VekFakeShell.exe in the session prefix, the real VirtualChannelClient and
VirtualChannelServer in between. One case per CTest entry:

  echo        1,000 random packets of 32..16,000 bytes echoed byte for byte in both directions,
              every write completed once; the plug-in's quit questions answered 2, 2, 1; the
              shell logs the session off and the client sees DISCONNECTED then TERMINATED
  reconnect   a disconnection and a reconnection injected at the client reach both sides
              (client: DISCONNECTED / CONNECTED; shell: WTS_REMOTE_DISCONNECT / _CONNECT), traffic
              works after it; every registered message answered from the script (2, 2, 0 and 1500)
  screenshot  a red window shown in the session appears at its place on the client display (PNG
              screenshot kept under the build tree); the host's dump lists its session window
              without a region; the client logs the session off
  sessionapp  the session test program VekSessionApp.exe on the session display by itself: its
              windows with their titles, rectangles and colours, and every command of its
              command file (move, resize, minimize, restore, title, open, close) done and
              reported; closing its last window ends it with exit code 0

Every case ends with no process of its run left (checked with pgrep and the processes'
environments).

usage: testbed_cases.py --case NAME --bin DIR --driver DIR --artifacts DIR
"""

import argparse
import os
import re
import sys
import time
import traceback

TERMINATE_WAIT = 60


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", required=True, choices=["echo", "reconnect", "screenshot", "sessionapp"])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--artifacts", required=True)
    return parser.parse_args()


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition


def fields(line):
    """key=value pairs of a result or log line."""
    return dict(item.split("=", 1) for item in line.split() if "=" in item)


def find(lines, pattern):
    return [line for line in lines if re.search(pattern, line)]


def init_events(bed):
    return [line.split()[-1] for line in bed.host_events() if line.startswith("init event ")]


def host_stats(bed):
    lines = find(bed.host_events(), r"^stats writes=")
    return fields(lines[-1]) if lines else {}


def common_end_checks(bed, checks, expected_events):
    """The session ended: both programs exited 0, the plug-in saw its channel end, the write
    bookkeeping adds up."""
    host_code = bed.wait_exit(bed.host, TERMINATE_WAIT, "the session host")
    server_code = bed.wait_exit(bed.server, TERMINATE_WAIT, "the server")
    checks.expect(host_code == 0, "session host exit code %s" % host_code)
    checks.expect(server_code == 0, "server exit code %s" % server_code)
    events = init_events(bed)
    checks.expect(events == expected_events, "init events %s, expected %s" % (events, expected_events))
    results = bed.plugin_results()
    errors = find(results, r"^error")
    checks.expect(not errors, "plug-in errors: %s" % errors)
    checks.expect(find(results, r"^terminated"), "the plug-in's terminated callback did not run")
    host = bed.host_events()
    checks.expect(find(host, r"^plugin module=\S+ import=\S+ same=1$"),
                  "the import-style and the by-path load gave different modules")
    for export in ("SetWorkareaInfo", "SetAutoStartOptions", "SetSharedMemory"):
        checks.expect(find(host, "^export %s absent$" % export), "export %s not probed" % export)
    checks.expect(find(host, r"^VirtualChannelInit -> CHANNEL_RC_OK channels=VEKWIN"), "no channel initialised")
    stats = host_stats(bed)
    final = find(results, r"^final ")
    if checks.expect(stats and final, "no host statistics or no final plug-in count"):
        final = fields(final[-1])
        writes, completed, cancelled = (int(stats[k]) for k in ("writes", "completed", "cancelled"))
        checks.expect(writes == completed + cancelled,
                      "writes %d != completed %d + cancelled %d" % (writes, completed, cancelled))
        checks.expect(int(stats["delivery_threads"]) == 1, "plug-in callbacks on %s threads" % stats["delivery_threads"])
        checks.expect(int(final["chunks"]) == writes,
                      "the plug-in wrote %s chunks, the host saw %d writes" % (final["chunks"], writes))
        # The channel client writes at most one channel chunk per call.
        checks.expect(int(stats["chunks_out"]) == writes,
                      "%s chunks went out for %d writes" % (stats["chunks_out"], writes))
        checks.expect(final["packets"] == final["completions"],
                      "packets %s sent, %s completions" % (final["packets"], final["completions"]))
    checks.expect(find(host, r"^exit code=0$"), "the host did not log its exit")
    return stats


def echo_checks(checks, results, connection, count):
    echo = find(results, r"^echo %d " % connection)
    if not checks.expect(echo, "no echo result for connection %d" % connection):
        return {}
    echo = fields(echo[0])
    checks.expect(int(echo["sent"]) == count and int(echo["echoed"]) == count,
                  "connection %d: sent %s, echoed %s of %d" % (connection, echo["sent"], echo["echoed"], count))
    checks.expect(echo["mismatches"] == "0", "connection %d: %s echoes differ" % (connection, echo["mismatches"]))
    line = find(results, r"^echo %d " % connection)[0]
    done = re.search(r"completions=(\d+) of (\d+)", line)
    checks.expect(done and done.group(1) == done.group(2) == str(count),
                  "connection %d: completions %s" % (connection, done.group(0) if done else "?"))
    return echo


def shell_stats(checks, results, connection):
    line = find(results, r"^stats %d " % connection)
    checks.expect(line, "no shell statistics for connection %d" % connection)
    return fields(line[0]) if line else {}


def run_echo(bed, checks, artifacts):
    count = 1000
    bed.start_machines()
    bed.start_server()
    started = time.monotonic()
    bed.start_host(plugin_env={"VEK_FAKEPLUGIN_PACKETS": str(count), "VEK_FAKEPLUGIN_SEED": "20240601",
                               "VEK_FAKEPLUGIN_MESSAGES": "1", "VEK_FAKEPLUGIN_LOGOFF_AFTER": "1"},
                   answers={"VEKAPPQUITOK": [2, 2, 1]})
    bed.wait_for(lambda: find(bed.plugin_results(), r"^(done 1|error)"), 240, "the echo run")
    stats = common_end_checks(bed, checks, ["INITIALIZED", "CONNECTED", "DISCONNECTED", "TERMINATED"])
    results = bed.plugin_results()
    echo = echo_checks(checks, results, 1, count)
    shell = shell_stats(checks, results, 1)
    if echo and shell:
        checks.expect(int(shell["received"]) == count, "the shell received %s packets" % shell["received"])
        checks.expect(int(shell["payload_bytes"]) == int(echo["payload_bytes"]) % 2 ** 32,
                      "payload bytes: shell %s, plug-in %s" % (shell["payload_bytes"], echo["payload_bytes"]))
        # Its hello and every echo: each of its writes completed once.
        checks.expect(int(shell["completions"]) == count + 1, "shell write completions %s" % shell["completions"])
    checks.expect(stats.get("cancelled") == "0", "cancelled writes: %s" % stats.get("cancelled"))
    answers = [int(fields(l)["answer"]) for l in find(results, r"^message VEKAPPQUITOK ")]
    checks.expect(answers == [2, 2, 1], "quit question answers %s" % answers)
    checks.expect(find(results, r"^message VEKAPPQUIT answer=1$"), "the quit message was not answered non-zero")
    checks.expect(not find(results, r"VEKAPPDISCONNECTTIMEOUT"), "answer 1 must skip the disconnect questions")
    if echo:
        print("echo: %s packets, %s payload bytes each way, %s ms in the plug-in, %.1f s from host start to exit"
              % (echo["sent"], echo["payload_bytes"], echo["ms"], time.monotonic() - started))


def run_reconnect(bed, checks, artifacts):
    bed.start_machines()
    bed.start_server()
    workdir = os.path.join(bed.root, "shell-work")
    os.makedirs(workdir)
    bed.start_host(workdir=workdir, plugin_env={"VEK_FAKEPLUGIN_PACKETS": "30,30", "VEK_FAKEPLUGIN_SEED": "7",
                               "VEK_FAKEPLUGIN_MESSAGES": "1", "VEK_FAKEPLUGIN_LOGOFF_AFTER": "2"},
                   answers={"VEKAPPQUITOK": [2, 2, 0], "VEKAPPDISCONNECTTIMEOUT": [1500]})
    bed.wait_for(lambda: find(bed.plugin_results(), r"^(done 1|error)"), 120, "the first connection's run")
    started = time.monotonic()
    bed.command("disconnect")
    bed.wait_for(lambda: "DISCONNECTED" in init_events(bed), 30, "DISCONNECTED at the plug-in")
    bed.wait_for(lambda: find(bed.server_events(), r"client detached"), 30, "the server's detach")
    bed.wait_for(lambda: find(bed.host_events(), r"^channel VEKWIN handle=\d+ closed by the disconnection"), 30,
                 "the channel closed at the client")
    bed.wait_for(lambda: "WM_WTSSESSION_CHANGE 4" in open(bed.shell_log).read(), 30,
                 "WTS_REMOTE_DISCONNECT at the shell")
    disconnected = time.monotonic() - started
    # While disconnected the plug-in cannot write.
    checks.expect(bed.host.poll() is None and bed.server.poll() is None, "a program ended on the disconnection")
    started = time.monotonic()
    bed.command("reconnect")
    bed.wait_for(lambda: find(bed.plugin_results(), r"^(hello 2|error)"), 60, "the shell's second hello")
    reconnected = time.monotonic() - started
    bed.wait_for(lambda: find(bed.plugin_results(), r"^(done 2|error)"), 120, "the second connection's run")
    common_end_checks(bed, checks, ["INITIALIZED", "CONNECTED", "DISCONNECTED", "CONNECTED", "DISCONNECTED",
                                    "TERMINATED"])
    results = bed.plugin_results()
    echo_checks(checks, results, 1, 30)
    echo_checks(checks, results, 2, 30)
    checks.expect(find(results, r"^hello 2 inits=2 "), "the shell did not open its channel again")
    shell = shell_stats(checks, results, 2)
    checks.expect(shell.get("notifications") == "4,3",
                  "the shell's session notifications: %s (expected 4,3)" % shell.get("notifications"))
    checks.expect(shell.get("inits") == "2", "shell channel inits %s" % shell.get("inits"))
    started_in = find(bed.server_events(), r"session: started .* in ")
    checks.expect(started_in and started_in[0].endswith(" in " + testbed.winpath(workdir)),
                  "the shell did not start in the requested working folder: %s" % started_in)
    link = [l for l in bed.host_events() if l.startswith("link: connected")]
    checks.expect(len(link) == 2 and "reconnection" in link[1], "link connections: %s" % link)
    # The seven registered messages, each answered from the script, in the plug-in's order.
    expected = [("VEKAPPHELLO", 0), ("VEKAPPCONNECTED", 0), ("VEKAPPTASKBARICON", 0), ("VEKAPPQUITOK", 2),
                ("VEKAPPQUITOK", 2), ("VEKAPPQUITOK", 0), ("VEKAPPDISCONNECTTIMEOUT", 1500),
                ("VEKAPPDISCONNECTTIMEOUTIMMEDIATE", 0), ("VEKAPPQUIT", 1)]
    seen = [(l.split()[1], int(fields(l)["answer"])) for l in find(results, r"^message ")]
    checks.expect(seen == expected, "the plug-in got %s, expected %s" % (seen, expected))
    logged = [(l.split()[1], int(fields(l)["answer"])) for l in find(bed.host_events(), r"^message ")]
    checks.expect(logged == expected, "the session window logged %s" % logged)
    print("reconnect: disconnection seen on both sides after %.1f s, second hello %.1f s after the reconnect"
          % (disconnected, reconnected))


# The session-side window: COLORREF 0x0000FF (pure red) at a place away from the screen's edges.
WINDOW = (200, 150, 320, 240)
RED = (255, 0, 0)


def window_on_display(path):
    """Mismatches between the screenshot and the red rectangle expected at WINDOW (empty: shown)."""
    width, height, pixel = testbed.read_png(path)
    x, y, w, h = WINDOW
    inside = [(x + 2, y + 2), (x + w - 3, y + 2), (x + 2, y + h - 3), (x + w - 3, y + h - 3), (x + w // 2, y + h // 2)]
    outside = [(x - 3, y + h // 2), (x + w + 2, y + h // 2), (x + w // 2, y - 3), (x + w // 2, y + h + 2)]
    wrong = ["(%d,%d) is %s, not red" % (px, py, pixel(px, py)) for px, py in inside if pixel(px, py) != RED]
    wrong += ["(%d,%d) outside the window is red" % (px, py) for px, py in outside if pixel(px, py) == RED]
    return wrong


def run_screenshot(bed, checks, artifacts):
    bed.start_machines()
    bed.start_server()
    colour = 0x0000FF
    bed.start_host(plugin_env={"VEK_FAKEPLUGIN_WINDOW": "%d,%d,%d,%d,%d" % (WINDOW + (colour,))})
    bed.wait_for(lambda: find(bed.plugin_results(), r"^(done 1|error)"), 120, "the window request")
    checks.expect(find(bed.plugin_results(), r"^window handle=0x[1-9a-f]"), "the shell did not show its window")
    checks.expect(find(bed.host_events(), r"^window \S+ at 0,0 size 1280x1024$"),
                  "the session window does not cover the screen")
    os.makedirs(artifacts, exist_ok=True)
    shot = os.path.join(artifacts, "client-display.png")
    started = time.monotonic()
    wrong = ["no screenshot"]
    while wrong and time.monotonic() - started < 30:
        bed.screenshot(shot)
        wrong = window_on_display(shot)
        if wrong:
            time.sleep(0.5)
    checks.expect(not wrong, "client display: %s" % wrong)
    checks.expect(find(bed.host_events(), r"^painted frame \d+"), "no frame was painted")
    # The host's dump (the end-to-end tests read it): the session window, visible, no region set
    # by the fake plug-in.
    dump = os.path.join(bed.root, "dump.txt")
    bed.command("dump " + testbed.winpath(dump))
    bed.wait_for(lambda: os.path.exists(dump), 20, "the host's dump")
    lines = testbed.read_text(dump).splitlines()
    checks.expect(lines and lines[0].startswith("region visible=1 type=0 ") and lines[-1] == "end",
                  "host dump: %s" % lines[:1])
    checks.expect(find(lines, r"^window hwnd=0x[0-9a-f]+ pid=\d+ exe=self class=TscShellContainerClass visible=1 "
                              r"iconic=0 .* rect=0,0,1280,1024 .*title=VekSessionHost$"),
                  "the host dump does not list the session window: %s" % lines)
    if wrong:
        bed.screenshot(os.path.join(artifacts, "session-display.png"), bed.session)
    else:
        print("screenshot: the session window showed on the client display %.1f s after the window request "
              "answer; saved as %s" % (time.monotonic() - started, shot))
    bed.command("logoff")
    common_end_checks(bed, checks, ["INITIALIZED", "CONNECTED", "DISCONNECTED", "TERMINATED"])
    checks.expect(find(bed.server_events(), r"the client logs the session off"), "the server did not see the log-off")


def app_events(path):
    return [line.split(" ", 1)[1] for line in testbed.read_text(path).splitlines()
            if line.split(" ", 1)[0].isdigit() and " " in line]


def run_sessionapp(bed, checks, artifacts):
    bed.require("VekSessionApp.exe")
    bed.start_machines()
    control, events = os.path.join(bed.root, "control.txt"), os.path.join(bed.root, "events.txt")
    open(control, "w").close()
    app = bed.session.start(os.path.join(bed.bin_dir, "VekSessionApp.exe"),
                            ["--windows", "2", "--rect", "100,120,300,200", "--rect", "500,300,320,240", "--name",
                             "Probe", "--control", testbed.winpath(control), "--events", testbed.winpath(events)],
                            "app.out")

    def wait_event(pattern, what, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            # Whether the program had ended is taken before the events are read: it writes its
            # last events and ends at once, and a look at it after the read could see it gone
            # with its last event written after that read.
            ended = app.poll() is not None
            got = find(app_events(events), pattern)
            if got:
                return got
            if ended or time.monotonic() >= deadline:
                break
            time.sleep(0.05)
        checks.expect(False, "no %s (%s); events: %s" % (what, pattern, app_events(events)[-8:]))
        return []

    def send(line):
        with open(control, "a") as f:
            f.write(line + "\n")

    wait_event(r"^ready windows=2$", "ready event", 60)
    for index, rect, colour in ((0, "100,120,400,320", "dc2828"), (1, "500,300,820,540", "28aa46")):
        checks.expect(find(app_events(events), r"^window %d hwnd=0x[0-9a-f]+ rect=%s color=%s icon=%d title=Probe %d$"
                           % (index, rect, colour, index % 2, index)), "window %d not reported as opened" % index)
    # The windows on the session display, in their colours.
    shot = os.path.join(bed.root, "session.png")
    wrong = ["no screenshot"]
    deadline = time.monotonic() + 20
    while wrong and time.monotonic() < deadline:
        bed.screenshot(shot, bed.session)
        _, _, pixel = testbed.read_png(shot)
        wrong = ["%s at %d,%d" % (pixel(x, y), x, y) for x, y, want in ((250, 240, (220, 40, 40)),
                                                                        (660, 440, (40, 170, 70)))
                 if pixel(x, y) != want]
        if wrong:
            time.sleep(0.3)
    checks.expect(not wrong, "session display does not show the windows' colours: %s" % wrong)

    steps = [("move 0 40 60", r"^moved 0 40 60$", r"^rect 0 40 60 340 260 visible=1 iconic=0$"),
             ("resize 1 520 310 200 150", r"^resized 1 520 310 200 150$", r"^rect 1 520 310 720 460 visible=1 iconic=0$"),
             ("minimize 1", r"^shown 1 minimize$", r"^rect 1 .* iconic=1$"),
             ("restore 1", r"^shown 1 restore$", r"^rect 1 520 310 720 460 visible=1 iconic=0$"),
             ("title 0 Renamed window", r"^titled 0 Renamed window$", None),
             ("open 700 100 200 150", r"^window 2 hwnd=0x[0-9a-f]+ rect=700,100,900,250 color=e68c14 icon=0 ", None),
             ("bogus 1", r"^error unknown command bogus 1$", None),
             ("move 9 1 1", r"^error bad command: move 9 1 1$", None)]
    for command, done, rect in steps:
        send(command)
        if wait_event(done, "answer to %r" % command) and rect:
            before = len(find(app_events(events), r"^dumped "))
            send("dump")
            wait_event(r"^dumped open=3$" if command.startswith("open") else r"^dumped ", "dump")
            deadline = time.monotonic() + 10
            while len(find(app_events(events), r"^dumped ")) <= before and time.monotonic() < deadline:
                time.sleep(0.05)
            dumps = app_events(events)
            last = max(i for i, t in enumerate(dumps) if t.startswith("dumped "))
            checks.expect(find(dumps[last - 3:last], rect), "after %r the dump shows %s" % (command, dumps[last - 3:last]))
    # Moves are stamped with the host's real-time clock (100-ns units since 1601).
    stamp = [int(l.split()[0]) for l in testbed.read_text(events).splitlines() if " moved 0 40 60" in l]
    unix = (stamp[0] / 1e7 - 11644473600) if stamp else 0
    checks.expect(stamp and abs(unix - time.time()) < 120, "move stamp %s is not the real-time clock" % stamp)
    errors = [e for e in find(app_events(events), r"^error ")
              if e not in ("error unknown command bogus 1", "error bad command: move 9 1 1")]
    checks.expect(not errors, "the program reported errors: %s" % errors)
    for index in (2, 1, 0):
        send("close %d" % index)
        wait_event(r"^closed %d$" % index, "close of window %d" % index)
    wait_event(r"^exit code=0$", "exit after the last window")
    try:
        code = app.wait(20)
    except Exception:
        code = "still running"
    checks.expect(code == 0, "VekSessionApp.exe ended with %s" % code)


def main():
    args = parse_args()
    sys.path.insert(0, args.driver)
    global testbed
    import testbed
    checks = Checks()
    started = time.monotonic()
    bed = testbed.Testbed(args.bin, name=args.case)
    leftover = []
    try:
        with bed:
            try:
                globals()["run_" + args.case](bed, checks, args.artifacts)
            except Exception:
                checks.failures.append(traceback.format_exc())
            if checks.failures:
                print(bed.report())
                raise RuntimeError("failed")  # keeps the run's folder
    except RuntimeError:
        pass
    leftover = bed.leftover_processes()
    checks.expect(not leftover, "processes left after the run: %s" % leftover)
    for pid in leftover:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                print("left: %d %s" % (pid, f.read().replace(b"\0", b" ").decode(errors="replace")))
            os.kill(pid, 9)  # ours: it runs in one of this run's prefixes or names its folder
        except OSError:
            pass
    print("timings: machines %.1f s, whole case %.1f s" % (bed.timings.get("machines", 0), time.monotonic() - started))
    if checks.failures:
        print("FAILED:\n  " + "\n  ".join(checks.failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
