"""The benchmark of one seamless session under Wine: prints one table and writes it, with the raw
figures, to the artifacts folder. A benchmark, not a test: the exit code says only whether every
figure could be measured.

Figures (min / median / max over the runs, each with the machine's load average when taken):
  move -> clip    remote move (stamp in VekSessionApp before SetWindowPos) to the session window's
                  new region (stamp in VekSessionHost's region watcher): median, p95 and max per run;
                  split by the logs' stamps into the session side (move -> the shell's poll logs the
                  change), the link (-> the plug-in's packet handler logs it) and the client side
                  (-> the region)
  recompute       the plug-in's clip recomputation at 1, 50 and 200 remote windows (VekClipBench.exe,
                  in process: one batch moving one window -> the new region)
  idle CPU        % of one core over a quiet interval, for the shell, the plug-in's host and the two
                  wineservers, with no remote window and with the scale's number of windows
  start-up        host start -> the plug-in's hello; launch request -> first remote window visible

usage: bench.py --bin DIR --driver DIR --artifacts DIR [--runs N] [--moves N] [--scale N]
                [--idle-seconds S] [--label TEXT]
Without VEK_BENCH_FULL=1 in the environment the defaults are a short smoke run (1 run, few moves,
10 windows) that only shows the benchmark works; tools/bench.sh sets it.
"""

import argparse
import datetime
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN_W, SCREEN_H = 1280, 1024
FILETIME_EPOCH = 11644473600  # seconds from 1601-01-01 to 1970-01-01


def parse_args():
    full = os.environ.get("VEK_BENCH_FULL") == "1"
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--driver", required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--runs", type=int, default=3 if full else 1)
    p.add_argument("--moves", type=int, default=60 if full else 8)
    p.add_argument("--scale", type=int, default=50 if full else 10)
    p.add_argument("--idle-seconds", type=float, default=10 if full else 2)
    p.add_argument("--clip-windows", default="1,50,200" if full else "1,10")
    p.add_argument("--clip-repeats", type=int, default=15 if full else 3)
    p.add_argument("--label", default="")
    p.add_argument("--skip", default="", help="comma list of parts to leave out: session, clip")
    import shlex
    return p.parse_args(sys.argv[1:] + shlex.split(os.environ.get("VEK_BENCH_ARGS", "")))


def load():
    return "%.1f" % os.getloadavg()[0]


def stats(values):
    if not values:
        return None
    s = sorted(values)
    return s[0], statistics.median(s), s[-1]


def p95(values):
    s = sorted(values)
    return s[min(len(s) - 1, max(0, int(round(0.95 * len(s))) - 1))]


# ---- CPU of processes ----------------------------------------------------------------------------

def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return None


def find_pids(bed):
    """{name: pid} of the processes the idle figure watches."""
    pids = {}
    for machine, names in ((bed.client, ("VekSessionHost.exe", "wineserver")),
                           (bed.session, ("VekShell.exe", "wineserver"))):
        mark = ("WINEPREFIX=" + machine.prefix).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if mark not in f.read().split(b"\0"):
                        continue
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").decode("latin-1")
            except OSError:
                continue
            for name in names:
                if name.lower() in cmdline.lower():
                    key = {"VekSessionHost.exe": "plug-in host", "VekShell.exe": "shell"}.get(name)
                    key = key or "wineserver " + machine.name
                    pids.setdefault(key, int(entry))
    return pids


def idle_cpu(bed, seconds):
    # The host's region watcher (the latency figure's probe, every millisecond) is the testbed's,
    # not the product's: slowed down meanwhile.
    bed.command("regionpoll 1000")
    time.sleep(1.5)
    try:
        return _idle_cpu(bed, seconds)
    finally:
        bed.command("regionpoll 1")


def _idle_cpu(bed, seconds):
    pids = find_pids(bed)
    hz = os.sysconf("SC_CLK_TCK")
    start = {k: cpu_ticks(p) for k, p in pids.items()}
    t0 = time.monotonic()
    time.sleep(seconds)
    took = time.monotonic() - t0
    out = {}
    for k, p in pids.items():
        end = cpu_ticks(p)
        if start[k] is not None and end is not None:
            out[k] = 100.0 * (end - start[k]) / hz / took
    return out


# ---- logs ----------------------------------------------------------------------------------------

def log_times(folder, pattern):
    """[(epoch seconds, match)] of the log lines (UTC "HH:MM:SS.mmm text") matching pattern."""
    import testbed
    today = datetime.datetime.now(datetime.timezone.utc).date()
    out = []
    for line in testbed.folder_text(folder).splitlines():
        m = re.match(r"(\d\d):(\d\d):(\d\d)\.(\d\d\d) (.*)", line)
        if not m:
            continue
        found = re.search(pattern, m.group(5))
        if found:
            t = datetime.datetime(today.year, today.month, today.day, int(m.group(1)), int(m.group(2)),
                                  int(m.group(3)), int(m.group(4)) * 1000, tzinfo=datetime.timezone.utc)
            out.append((t.timestamp(), found))
    return out


def region_lines(tb, path):
    """[(epoch seconds, visible, rects)] of the host's region log."""
    import e2e_session
    out = []
    for line in tb.read_text(path).splitlines():
        words = line.split()
        if len(words) < 3 or not words[0].isdigit():
            continue
        out.append((int(words[0]) / 1e7 - FILETIME_EPOCH, words[1] == "visible=1", e2e_session.parse_rects(words[4:])))
    return out


# ---- one session ---------------------------------------------------------------------------------

def grid_rects(count, left, top):
    rects = []
    for i in range(count):
        x, y = left + (i % 8) * 130, top + (i // 8) * 90
        rects.append((x, y, 110, 70))
    return rects


def slow_command_poll(app, ms):
    """The test program looks at its command file every ms milliseconds instead of every 2: those
    polls are the testbed's cost, which the idle figures of the session's wineserver would show."""
    with open(app.rdp) as f:
        text = f.read()
    with open(app.rdp, "w", newline="") as f:
        f.write(text.replace(" --name ", " --poll-ms %d --name " % ms))


def one_run(args, tb, e2e, run_index, figures):
    bed = tb.Testbed(args.bin, name="bench", session_xvfb_args=["-wr"])
    root_logs = {}

    def body(bed, failures):
        logs = {"plugin": os.path.join(bed.root, "plugin-logs"), "shell": os.path.join(bed.root, "shell-logs")}
        root_logs.update(logs)
        region_log = os.path.join(bed.root, "region-log.txt")
        bed.require("VekSessionHost.exe", "VekSeamless.dll", "VekDwh.exe", "VekShell.exe", "VekTestServer.exe",
                    "VekSessionApp.exe", "VekShellHookRelay.exe")
        bed.start_machines()
        bed.set_debug_log(bed.client, tb.PLUGIN_DEBUG_KEY, logs["plugin"])
        bed.set_debug_log(bed.session, tb.SHELL_DEBUG_KEY, logs["shell"])
        bed.start_server("--frame-ms", "100")
        bed.start_shell_hook_relay()
        started = time.time()
        bed.start_seamless_host(ring="VekBenchRing-%d-%d" % (os.getpid(), run_index),
                                extra=["--region-log", tb.winpath(region_log)])
        bed.wait_seamless_hello()
        figures.setdefault("start: host start -> hello (ms)", []).append(((time.time() - started) * 1000, load()))
        time.sleep(2)
        for name, value in idle_cpu(bed, args.idle_seconds).items():
            figures.setdefault("idle CPU %% %s, 0 windows" % name, []).append((value, load()))

        # A program of two windows: launch -> first window, then the moves.
        a = e2e.App(bed, tb, "BenchA", 2, [(120, 140, 420, 300), (640, 360, 440, 320)], tray=False)
        # The moves' samples start at the program's own stamp, so its command poll adds nothing to them.
        slow_command_poll(a, 20)
        launched = time.time()
        bed.command("launch " + tb.winpath(a.rdp))
        bed.wait_for(lambda: any(v and r and t >= launched for t, v, r in region_lines(tb, region_log)), 60,
                     "the first remote window")
        first = min(t for t, v, r in region_lines(tb, region_log) if v and r and t >= launched)
        figures.setdefault("start: launch -> first window (ms)", []).append(((first - launched) * 1000, load()))
        bed.wait_for(lambda: a.has("ready "), 60, "the program's windows")
        time.sleep(1)
        moves(args, bed, tb, e2e, a, region_log, logs, figures)

        # Many windows: idle.
        b = e2e.App(bed, tb, "BenchB", args.scale - 2, grid_rects(args.scale - 2, 20, 40), tray=False)
        slow_command_poll(b, 200)
        bed.command("launch " + tb.winpath(b.rdp))
        bed.wait_for(lambda: b.has("ready "), 120, "the big program's windows")
        bed.wait_for(lambda: (region_lines(tb, region_log) or [(0, 0, [])])[-1][1], 60, "the region")
        time.sleep(3)
        for name, value in idle_cpu(bed, args.idle_seconds).items():
            figures.setdefault("idle CPU %% %s, %d windows" % (name, args.scale), []).append((value, load()))

    return tb.run_case(bed, body, "bench run %d" % (run_index + 1))


def moves(args, bed, tb, e2e, app, region_log, logs, figures):
    others = [r for i, (r, iconic, visible) in app.windows().items() if i != 0 and visible and not iconic]
    rect, _, _ = app.windows()[0]
    w, h = rect[2] - rect[0], rect[3] - rect[1]
    samples, hops, lost = [], [], 0
    for n in range(args.moves):
        x, y = 100 + (n % 2) * 60 + (n % 7) * 4, 420 + (n % 5) * 8
        before = len(app.events())
        # Apart in time, as a user's separate moves are (a drag is a series of polls instead).
        time.sleep(0.3 + (n % 3) * 0.05)
        app.send("move 0 %d %d" % (x, y))
        try:
            bed.wait_for(lambda: any(t.startswith("moved 0 %d %d" % (x, y)) for _, t in app.events()[before:]), 5,
                         "the move")
        except tb.TestbedError:
            lost += 1
            continue
        stamp = [s for s, t in app.events()[before:] if t.startswith("moved 0 %d %d" % (x, y))][0]
        moved = stamp / 1e7 - FILETIME_EPOCH
        target = others + [(x, y, x + w, y + h)]
        seen = None
        deadline = time.monotonic() + 5
        while seen is None and time.monotonic() < deadline:
            for t, visible, rects in region_lines(tb, region_log):
                if t >= moved and visible and e2e.same_area(rects, target):
                    seen = t
                    break
            if seen is None:
                time.sleep(0.01)
        if seen is None:
            lost += 1
            continue
        samples.append((seen - moved) * 1000)
        hops.append((moved, seen, x, y))
    figures.setdefault("move -> clip median (ms)", []).append((statistics.median(samples) if samples else None, load()))
    figures.setdefault("move -> clip p95 (ms)", []).append((p95(samples) if samples else None, load()))
    figures.setdefault("move -> clip max (ms)", []).append((max(samples) if samples else None, load()))
    figures.setdefault("move -> clip lost", []).append((lost, load()))
    figures.setdefault("_samples", []).append((samples, load()))
    # The split by the logs' stamps (milliseconds resolution).
    shell = log_times(logs["shell"], r"CHANGED 0x[0-9a-f]+ \((-?\d+)/(-?\d+)-")
    plugin = log_times(logs["plugin"], r"CHANGED WINDOW 0x[0-9a-f]+ (\d+) (\d+) ")
    split = {"session side": [], "link": [], "client side": []}
    for moved, seen, x, y in hops:
        s = [t for t, m in shell if int(m.group(1)) == x and int(m.group(2)) == y and t >= moved - 0.002]
        p = [t for t, m in plugin if int(m.group(1)) == x and int(m.group(2)) == y and t >= moved - 0.002]
        if s and p:
            split["session side"].append((min(s) - moved) * 1000)
            split["link"].append((min(p) - min(s)) * 1000)
            split["client side"].append((seen - min(p)) * 1000)
    for name, values in split.items():
        figures.setdefault("move -> clip split: %s median (ms)" % name, []).append(
            (statistics.median(values) if values else None, load()))


def clip_bench(args, tb, figures):
    bed = tb.Testbed(args.bin, name="clipbench")

    def body(bed, failures):
        bed.start_machines()
        out = os.path.join(bed.root, "clip.txt")
        exe = os.path.join(args.bin, "VekClipBench.exe")
        cmd = ["--repeats", str(args.clip_repeats), "--out", tb.winpath(out)]
        for n in args.clip_windows.split(","):
            cmd += ["--windows", n]
        process = bed.client.start(exe, cmd, "clipbench.out")
        bed.wait_exit(process, 1800, "VekClipBench.exe")
        for line in tb.read_text(out).splitlines():
            m = re.match(r"recompute windows=(\d+) samples=(\d+) lost=(\d+)(?: min_ms=(\S+) median_ms=(\S+) max_ms=(\S+))?",
                         line)
            if m and m.group(5):
                figures.setdefault("recompute %s windows median (ms)" % m.group(1), []).append(
                    (float(m.group(5)), load()))
                figures.setdefault("recompute %s windows max (ms)" % m.group(1), []).append((float(m.group(6)), load()))
            elif m:
                failures.append("no recompute sample at %s windows" % m.group(1))
        if process.returncode != 0:
            failures.append("VekClipBench.exe exit %s: %s" % (process.returncode,
                                                               tb.read_text(os.path.join(bed.client.root, "clipbench.out"))[-2000:]))

    return tb.run_case(bed, body, "clip bench")


def table(args, figures):
    lines = ["VEK benchmark %s (%s, %d runs, %d moves per run, %d CPUs)"
             % (args.label, time.strftime("%Y-%m-%d %H:%M"), args.runs, args.moves, os.cpu_count()),
             "%-52s %10s %10s %10s   %s" % ("figure", "min", "median", "max", "load (1 min) per run")]
    for name in sorted(k for k in figures if not k.startswith("_")):
        values = [v for v, _ in figures[name] if v is not None]
        loads = " ".join(l for _, l in figures[name])
        st = stats(values)
        if st:
            lines.append("%-52s %10.1f %10.1f %10.1f   %s" % (name, st[0], st[1], st[2], loads))
        else:
            lines.append("%-52s %10s %10s %10s   %s" % (name, "-", "-", "-", loads))
    all_samples = [s for group, _ in figures.get("_samples", []) for s in group]
    if all_samples:
        lines.append("%-52s %10.1f %10.1f %10.1f   p95 %.1f, %d samples, %d over 150 ms"
                     % ("move -> clip, all samples (ms)", min(all_samples), statistics.median(all_samples),
                        max(all_samples), p95(all_samples), len(all_samples), sum(1 for s in all_samples if s > 150)))
    return "\n".join(lines) + "\n"


def main():
    args = parse_args()
    sys.path.insert(0, args.driver)
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
    import testbed as tb
    import e2e_session as e2e
    os.makedirs(args.artifacts, exist_ok=True)
    figures = {}
    failed = 0
    skip = set(filter(None, args.skip.split(",")))
    if "session" not in skip:
        for run in range(args.runs):
            failed |= one_run(args, tb, e2e, run, figures)
    if "clip" not in skip:
        failed |= clip_bench(args, tb, figures)
    text = table(args, figures)
    print(text, end="")
    with open(os.path.join(args.artifacts, "bench.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(args.artifacts, "bench-samples.txt"), "a") as f:
        for name in sorted(figures):
            f.write("%s: %r\n" % (name, figures[name]))
    expected = [] if "session" in skip else ["move -> clip median (ms)", "start: launch -> first window (ms)"]
    missing = [n for n in expected if not [v for v, _ in figures.get(n, []) if v is not None]]
    if missing:
        print("not measured: %s" % ", ".join(missing))
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main())
