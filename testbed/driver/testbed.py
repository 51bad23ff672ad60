"""Orchestration of the testbed on the Linux host (python3, standard library only).

Two simulated machines on one host, each a private Wine prefix with its own HOME, its own
wineserver and its own Xvfb display:

    C (client)   VekSessionHost.exe: window "TscShellContainerClass", channel host, the plug-in
    S (session)  VekTestServer.exe: the stand-in terminal server, which starts the alternate shell

Usage (tests/testbed/ has the real ones):

    with Testbed(bin_dir) as bed:
        bed.start_machines()
        port = bed.start_server()
        bed.start_host(port, shell="VekFakeShell.exe", plugin_env={...})
        bed.wait_for(lambda: "done 1" in bed.plugin_results(), 60, "the plug-in's echo run")
        bed.command("disconnect")
        ...
    # leaving the block ends every process of the run: wineserver -k per prefix, Xvfb killed

Both prefixes are copies of $VEK_WINE_TEMPLATE (the run's template from tools/test.sh). Each is warmed
with wineboot and kept alive with "wineserver -p" before any program starts, with stdin, stdout
and stderr of the Wine processes on /dev/null: Wine's service processes inherit the output of
whoever starts the server, and CTest would wait for them for ever. Then $VEK_DESKTOP_KEEPER
(tools/desktop-keeper.c) holds the machine's desktop until the end, its output and that of the
desktop's explorer going to files in the machine's folder.
"""

import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

import traceback

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/bin/wineserver"
SCREEN = "1280x1024x24"

# The debugging keys (HKLM) of the seamless plug-in (and VekDwh) in the client prefix and of the
# shell in the session prefix: "mode" "file" and "logfolder" give each program a log file there.
PLUGIN_DEBUG_KEY = r"HKLM\SOFTWARE\Quillmoor\VEK-RemoteApp\debugging"
SHELL_DEBUG_KEY = r"HKLM\SOFTWARE\Quillmoor\VEK-RemoteApp\Shell\debugging"
# The plug-in's per-user settings (DisconnectTimeout, LocalUpdateTime, ...).
PLUGIN_SETTINGS_KEY = r"HKCU\Software\Quillmoor\VEK-RemoteApp\Client"
# The shell's machine-wide settings (WindowPollSleep, ...).
SHELL_SETTINGS_KEY = r"HKLM\SOFTWARE\Quillmoor\VEK-RemoteApp\Shell"


class TestbedError(Exception):
    pass


def winpath(path):
    """The Windows name of a Linux path (Wine maps Z: to /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_text(path):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def start_xvfb(root, screen_args, name):
    """Starts Xvfb with these screen options, logging to root/xvfb.log; returns (process, ":N")."""
    # -displayfd: Xvfb takes the first free display itself and reports it, so tests that run side
    # by side never race for a number.
    read_end, write_end = os.pipe()
    log = open(os.path.join(root, "xvfb.log"), "wb")
    # -fbdir puts the frame buffer in the run's folder, which also names the server in its command
    # line (the leftover check finds it by that).
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end)] + list(screen_args) + ["-nolisten", "tcp", "-fbdir", root],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    os.close(write_end)
    log.close()
    number = b""
    deadline = time.monotonic() + 30
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise TestbedError("Xvfb for %s did not report its display" % name)
            chunk = os.read(read_end, 16)
            if not chunk:
                raise TestbedError("Xvfb for %s ended: %s" % (name, read_text(os.path.join(root, "xvfb.log"))))
            number += chunk
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def folder_text(folder):
    """Every file of a folder, concatenated in name order (the programs' debug logs)."""
    if not os.path.isdir(folder):
        return ""
    parts = []
    for name in sorted(os.listdir(folder)):
        try:
            with open(os.path.join(folder, name), "r", encoding="latin-1") as f:
                parts.append(f.read())
        except OSError:
            pass
    return "".join(parts)


def tail(text, limit=20000):
    return text if len(text) <= limit else "...\n" + text[-limit:]


def log_lines(path):
    """The event texts of a log with a leading time stamp per line ("<ms> text")."""
    lines = []
    for line in read_text(path).splitlines():
        stamp, _, text = line.partition(" ")
        lines.append(text if stamp.isdigit() else line)
    return lines


class WitnessedProcess(subprocess.Popen):
    """A program started through VekExitCodeWitness (testbed/exitcode): Wine's server kills (SIGKILL) a
    process whose Unix side outlasts its Windows side's end by half a second, as a loaded machine can
    make it, and the exit code is then lost to the signal. The witness wrote it down before its own
    end: a process that ended by a signal after its program ended reports the program's code."""

    def __init__(self, code_file, *args, **kwargs):
        self.code_file = code_file
        super().__init__(*args, **kwargs)

    def _windows_code(self):
        if self.returncode is not None and self.returncode < 0:
            try:
                with open(self.code_file) as f:
                    self.returncode = int(f.read().strip())
            except (OSError, ValueError):
                pass  # the program had not ended: the signal stands
        return self.returncode

    def poll(self):
        super().poll()
        return self._windows_code()

    def wait(self, timeout=None):
        super().wait(timeout)
        return self._windows_code()


class Machine:
    """One simulated machine: a private prefix, HOME and Xvfb display."""

    def __init__(self, name, root, template, xvfb_args=()):
        self.name = name
        self.xvfb_args = list(xvfb_args)
        self.root = os.path.join(root, name)
        self.prefix = os.path.join(self.root, "prefix")
        self.home = os.path.join(self.root, "home")
        self.template = template
        self.display = None
        self.xvfb = None
        self.keeper = None

    def prepare(self, screen):
        os.makedirs(self.home)
        subprocess.run(["cp", "-a", self.template, self.prefix], check=True, stdin=subprocess.DEVNULL)
        self.start_xvfb(screen)

    def start_xvfb(self, screen):
        self.xvfb, self.display = start_xvfb(self.root, ["-screen", "0", screen] + self.xvfb_args, self.name)

    def env(self, extra=None):
        env = dict(os.environ)
        for name in ("VEK_OWN_PREFIX", "WINESERVER", "WINELOADER"):
            env.pop(name, None)
        env.update(WINEPREFIX=self.prefix, HOME=self.home, DISPLAY=self.display, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree=;mshtml=")
        if extra:
            env.update(extra)
        return env

    def warm(self, screen):
        # The prefix's server and services start here, detached from every output. The server is
        # made persistent before anything else starts it: "-p" does nothing to a server that is
        # already running, and wineboot's own server ends 3 s after its last program, which on a
        # loaded machine could be just as the desktop keeper connected to it.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-p"], env=self.env(), timeout=30, check=False, **quiet)
        subprocess.run([WINE64, "wineboot"], env=self.env(), timeout=180, check=False, **quiet)
        self.hold_desktop(screen)

    def hold_desktop(self, screen):
        """Starts the desktop keeper (tools/desktop-keeper.c) and waits until it reads the display's
        size. Without it the desktop's explorer ends with each last program and starts again with
        the next, setting up the display devices again: a program that starts meanwhile (the
        session window sizes itself to the screen) can read Wine's stand-in 1024x768."""
        keeper = os.environ.get("VEK_DESKTOP_KEEPER")
        if not keeper or not os.path.isfile(keeper):
            raise TestbedError("VEK_DESKTOP_KEEPER names no program: run the tests through tools/test.sh")
        size = "x".join(screen.split("x")[:2])
        ready = os.path.join(self.root, "desktop-ready")
        with open(ready, "wb") as out, open(os.path.join(self.root, "desktop.log"), "wb") as log:
            self.keeper = subprocess.Popen([WINE64, keeper, size], env=self.env(), stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=log, start_new_session=True)
        deadline = time.monotonic() + 120
        while not read_text(ready).endswith("\n") and self.keeper.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        line = read_text(ready).strip()
        if line != "ready " + size:
            raise TestbedError("the desktop of %s is not ready with a %s screen: %r (%s)"
                               % (self.name, size, line, read_text(os.path.join(self.root, "desktop.log")).strip()))

    def reg_add(self, key, name, value, kind="REG_SZ"):
        """One registry value in this machine's prefix (wine reg add). Wine now and then loses a
        program while it is still loading, or leaves it hanging there; a second try follows (a hung
        one is killed first), and a second failure says why."""
        command = [WINE64, "reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f"]
        for attempt in range(2):
            try:
                done = subprocess.run(command, env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=60)
            except subprocess.TimeoutExpired:
                failure = "no answer in 60 s"
                continue
            if done.returncode == 0:
                return
            failure = "%d: %s" % (done.returncode, done.stderr.decode("utf-8", "replace").strip())
        raise RuntimeError("wine reg add %s /v %s failed (%s)" % (key, name, failure))

    def start(self, exe, args, log_name, extra_env=None, witness=None):
        """witness: VekExitCodeWitness.exe, to start the program through so that its exit code is the
        one Windows gave it (WitnessedProcess)."""
        out = open(os.path.join(self.root, log_name), "wb")
        options = dict(stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            if not witness:
                return subprocess.Popen([WINE64, exe] + list(args), env=self.env(extra_env), **options)
            code_file = os.path.join(self.root, log_name + ".exit")
            if os.path.exists(code_file):
                os.remove(code_file)
            env = self.env(dict(extra_env or {}, VEK_EXIT_CODE_FILE=winpath(code_file)))
            return WitnessedProcess(code_file, [WINE64, witness, winpath(exe)] + list(args), env=env, **options)
        finally:
            out.close()

    def stop(self):
        if os.path.isdir(self.prefix):
            quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                subprocess.run([WINESERVER, "-k"], env=self.env() if self.display else dict(os.environ, WINEPREFIX=self.prefix),
                               timeout=30, check=False, **quiet)
                subprocess.run([WINESERVER, "-w"], env=dict(os.environ, WINEPREFIX=self.prefix), timeout=30,
                               check=False, **quiet)
            except subprocess.TimeoutExpired:
                pass
        if self.keeper:
            try:
                self.keeper.wait(10)
            except subprocess.TimeoutExpired:
                self.keeper.kill()
                self.keeper.wait(10)
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait(10)


class Testbed:
    def __init__(self, bin_dir, name="testbed", screen=SCREEN, keep=False, session_xvfb_args=()):
        """session_xvfb_args: extra Xvfb options of the session display (e.g. ["-wr"], a white
        root window, so that any of the session's bare desktop on the client display shows)."""
        self.bin_dir = os.path.abspath(bin_dir)
        self.screen = screen
        # VEK_TESTBED_KEEP=1 keeps the run's folder (logs, prefixes) after a passing run as well.
        self.keep = keep or os.environ.get("VEK_TESTBED_KEEP") == "1"
        template = os.environ.get("VEK_WINE_TEMPLATE")
        if not template or not os.path.isfile(os.path.join(template, "system.reg")):
            raise TestbedError("VEK_WINE_TEMPLATE names no Wine prefix: run the tests through tools/test.sh")
        base = os.environ.get("VEK_TMP") or tempfile.gettempdir()
        os.makedirs(base, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="vektb-%s-" % name, dir=base)
        self.template = template
        self.client = Machine("client", self.root, template)
        self.session = Machine("session", self.root, template, session_xvfb_args)
        self.extra_machines = []
        self.server = None
        self.host = None
        self.relay = None
        self.relay_log = None
        self.port = None
        self.server_log = os.path.join(self.root, "server.log")
        self.host_log = os.path.join(self.root, "host.log")
        self.shell_log = os.path.join(self.root, "fakeshell.log")
        self.results = os.path.join(self.root, "plugin-results.txt")
        self.commands = os.path.join(self.root, "commands.txt")
        self.timings = {}
        self.debug_logs = []  # folders of set_debug_log, shown in the failure report

    # ---- life ----------------------------------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        self.cleanup(failed=kind is not None)
        return False

    def start_machines(self):
        started = time.monotonic()
        for machine in (self.client, self.session):
            machine.prepare(self.screen)
        for machine in (self.client, self.session):
            machine.warm(self.screen)
        self.timings["machines"] = time.monotonic() - started

    def require(self, *programs):
        """Fails at once when a program of the bin folder is not built."""
        for program in programs:
            if not os.path.isfile(os.path.join(self.bin_dir, program)):
                raise TestbedError("%s is not built" % program)

    def set_debug_log(self, machine, key, folder):
        """File logging for the programs behind that HKLM debugging key, into folder."""
        os.makedirs(folder, exist_ok=True)
        machine.reg_add(key, "mode", "file")
        machine.reg_add(key, "logfolder", winpath(folder))
        self.debug_logs.append(folder)

    def start_server(self, *extra, env=None):
        """Starts VekTestServer.exe in S; env: variables for the session's environment."""
        self.server, self.port = self.launch_server(self.session, "server", *extra, env=env)
        return self.port

    def launch_server(self, machine, name, *extra, env=None):
        """Starts a VekTestServer.exe in machine whose files are named after name (name.log,
        name.out, name-port.txt, name-session-dir in the run's folder); returns (process, port).
        Each session of its own needs a machine of its own (add_machine): two shells in one
        prefix would see each other's windows."""
        port_file = os.path.join(self.root, "%s-port.txt" % name)
        log = os.path.join(self.root, "%s.log" % name)
        args = ["--port", "0", "--port-file", winpath(port_file), "--log", winpath(log),
                "--session-dir", winpath(os.path.join(self.root, "%s-session-dir" % name)),
                "--accept-timeout-ms", "60000"]
        server = machine.start(os.path.join(self.bin_dir, "VekTestServer.exe"), args + list(extra), name + ".out", env)
        self.wait_for(lambda: read_text(port_file).strip().isdigit() or server.poll() is not None, 60,
                      "the port of %s" % name)
        if server.poll() is not None:
            raise TestbedError("%s ended at once with %s: %s" % (name, server.returncode, read_text(log)))
        return server, int(read_text(port_file).strip())

    def add_machine(self, name, xvfb_args=()):
        """A further simulated machine (prefix, HOME, display), stopped with the others at the end."""
        machine = Machine(name, self.root, self.template, xvfb_args)
        self.extra_machines.append(machine)
        machine.prepare(self.screen)
        machine.warm(self.screen)
        return machine

    def start_host(self, port=None, shell="VekFakeShell.exe", shell_args=(), plugin_env=None, answers=None,
                   workdir=None, extra=()):
        """Starts VekSessionHost.exe in C with the fake plug-in; workdir (a Linux folder) becomes the
        session request's WorkingDirectory."""
        shell_line = '%s --log "%s"' % (shell, winpath(self.shell_log))
        if shell_args:
            shell_line += " " + " ".join(shell_args)
        open(self.commands, "w").close()
        args = ["--plugin", winpath(os.path.join(self.bin_dir, "VekFakePlugin.dll")),
                "--port", str(port or self.port), "--shell", shell_line, "--log", winpath(self.host_log),
                "--commands", winpath(self.commands)]
        if workdir:
            args += ["--workdir", winpath(workdir)]
        for message, values in (answers or {}).items():
            args += ["--answer", "%s=%s" % (message, ",".join(str(v) for v in values))]
        args += list(extra)
        env = {"VEK_FAKEPLUGIN_RESULTS": winpath(self.results)}
        env.update(plugin_env or {})
        self.host = self.client.start(os.path.join(self.bin_dir, "VekSessionHost.exe"), args, "host.out", env)
        return self.host

    def start_shell_hook_relay(self):
        """Starts VekShellHookRelay.exe in S: the system's shell-hook messages for the shell's tray
        window, which Wine never sends (new, destroyed, retitled and activated windows). It ends by
        itself once the shell has gone; its log is shellhook-relay.log in the run's folder."""
        self.relay_log = os.path.join(self.root, "shellhook-relay.log")
        self.relay = self.session.start(os.path.join(self.bin_dir, "VekShellHookRelay.exe"),
                                        ["--log", winpath(self.relay_log)], "relay.out")
        return self.relay

    def start_seamless_host(self, port=None, ring=None, launches=(), extra=(), env=None):
        """Starts VekSessionHost.exe in C with the real VekSeamless.dll and VekShell.exe as the
        session's shell; ring: the launch-request ring's name, launches: .rdp files (Linux paths)
        written into it before the session starts."""
        open(self.commands, "w").close()
        args = ["--plugin", winpath(os.path.join(self.bin_dir, "VekSeamless.dll")), "--port", str(port or self.port),
                "--shell", "VekShell.exe", "--log", winpath(self.host_log), "--commands", winpath(self.commands)]
        if ring:
            args += ["--ring", ring]
            for launch in launches:
                args += ["--launch", winpath(launch)]
        args += list(extra)
        self.host = self.client.start(os.path.join(self.bin_dir, "VekSessionHost.exe"), args, "host.out", env)
        return self.host

    def wait_seamless_hello(self, timeout=90):
        """The plug-in and the shell greeted each other: the session window heard "VEKAPPHELLO" 0/0
        and "VEKAPPCONNECTED"."""
        events = self.host_events
        self.wait_for(lambda: any(e.startswith("message VEKAPPHELLO wparam=0 lparam=0") for e in events()), timeout,
                      "the plug-in's VEKAPPHELLO")
        self.wait_for(lambda: any(e.startswith("message VEKAPPCONNECTED") for e in events()), 30,
                      "the plug-in's VEKAPPCONNECTED")

    def command(self, text):
        """A command line for the session host (disconnect, reconnect, logoff, quit)."""
        with open(self.commands, "a") as f:
            f.write(text + "\n")

    # ---- observation ---------------------------------------------------------------------------

    def host_events(self):
        return log_lines(self.host_log)

    def server_events(self):
        return read_text(self.server_log).splitlines()

    def plugin_results(self):
        return read_text(self.results).splitlines()

    def wait_for(self, predicate, timeout, what):
        """Polls predicate until it is true; fails after timeout seconds, and at once when the host
        or the server has ended meanwhile (a crash must not cost the whole time-out)."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            for title, process in (("session host", self.host), ("server", self.server)):
                if process is not None and process.poll() is not None and not predicate():
                    raise TestbedError("the %s ended with %s while waiting for %s"
                                       % (title, process.returncode, what))
            if time.monotonic() > deadline:
                raise TestbedError("timed out after %ss waiting for %s" % (timeout, what))
            time.sleep(0.1)

    def wait_exit(self, process, timeout, what):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TestbedError("%s still runs after %ss" % (what, timeout))

    def screenshot(self, path, machine=None):
        machine = machine or self.client
        # PNG24: 8-bit RGB whatever the picture (a black and white one would become a 1-bit PNG);
        # quality 90: zlib level 9 without row filters, which read_png decodes quickly.
        subprocess.run(["import", "-display", machine.display, "-window", "root", "-quality", "90", "PNG24:" + path],
                       check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        return path

    def report(self):
        """Everything the run wrote, for a failure message: the debug logs too, so that a case that
        stopped at a wait shows what the programs were doing."""
        parts = []
        for title, path in (("host log", self.host_log), ("plug-in results", self.results),
                            ("server log", self.server_log), ("fake shell log", self.shell_log),
                            ("host output", os.path.join(self.client.root, "host.out")),
                            ("server output", os.path.join(self.session.root, "server.out")),
                            ("shell-hook relay log", self.relay_log or "")):
            parts.append("--- %s (%s)\n%s" % (title, path, tail(read_text(path))))
        for folder in self.debug_logs:
            parts.append("--- debug log (%s)\n%s" % (folder, tail(folder_text(folder))))
        return "\n".join(parts)

    # ---- the end -------------------------------------------------------------------------------

    def cleanup(self, failed=False):
        for process in (self.host, self.server, self.relay):
            if process and process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except OSError:
                    pass
        for machine in [self.client, self.session] + self.extra_machines:
            machine.stop()
        for process in (self.host, self.server, self.relay):
            if process:
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    pass
        if not self.keep and not failed:
            shutil.rmtree(self.root, ignore_errors=True)
        else:
            if not self.keep:
                # A failed run keeps its logs; the two prefix copies (most of a gigabyte) go unless
                # VEK_TESTBED_KEEP=1 asks for them: on a shared machine a few failures fill the disk.
                for machine in [self.client, self.session] + self.extra_machines:
                    shutil.rmtree(machine.prefix, ignore_errors=True)
            print("testbed: the run's files stay in %s" % self.root)

    def leftover_processes(self):
        """Processes of this run still alive: Wine processes of either prefix (by WINEPREFIX in their
        environment), anything naming the run's folder, and the two Xvfb servers."""
        left = set(pgrep(self.root))
        left.update(pid for pid, _ in self.prefix_processes())
        left.discard(os.getpid())
        return sorted(left)

    def prefix_processes(self):
        """(pid, command line) of each process running in any machine's prefix, found by
        WINEPREFIX in its environment; the command line is "" when it cannot be read."""
        marks = [("WINEPREFIX=" + m.prefix).encode() for m in [self.client, self.session] + self.extra_machines]
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environ = f.read().split(b"\0")
            except OSError:
                continue
            if not any(mark in environ for mark in marks):
                continue
            found.append((int(entry), command_line(int(entry))))
        return found


def run_case(bed, body, title="case"):
    """Runs body(bed, failures) inside the testbed and checks that nothing of the run is left.
    body appends failure texts to its list (or raises). Prints the run's report on a failure, which
    also keeps the run's folder. Returns the exit code for the script: 0 passed, 1 failed."""
    failures = []
    started = time.monotonic()

    # CTest ends a test that overran its time-out with SIGTERM: leave through the normal path so
    # that the machines are cleaned up all the same.
    def terminated(signum, frame):
        raise SystemExit("terminated by signal %d" % signum)
    signal.signal(signal.SIGTERM, terminated)
    try:
        with bed:
            try:
                body(bed, failures)
            except Exception:
                failures.append(traceback.format_exc())
            if failures:
                print(bed.report())
                raise _CaseFailed()  # leaves the block as a failure: the run's folder stays
    except _CaseFailed:
        pass
    leftover = bed.leftover_processes()
    if leftover:
        failures.append("processes left after the run: %s" % "; ".join(
            "%d %s" % (pid, command_line(pid) or "(gone)") for pid in leftover))
        for pid in leftover:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    print("whole %s %.1f s" % (title, time.monotonic() - started))
    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("passed")
    return 0


class _CaseFailed(Exception):
    pass


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("latin-1").strip()
    except OSError:
        return ""


def pgrep(pattern):
    result = subprocess.run(["pgrep", "-f", pattern], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL, text=True)
    return [int(pid) for pid in result.stdout.split()]


def read_png(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of an 8-bit RGB or RGBA PNG, non-interlaced."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise TestbedError("%s is not a PNG file" % path)
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or not channels or interlace:
        raise TestbedError("%s: PNG depth %d colour type %d interlace %d not handled" % (path, depth, colour, interlace))
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride if kind else 0):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(line)
        previous = line

    def pixel(x, y):
        row = rows[y]
        return tuple(row[x * channels:x * channels + 3])

    return width, height, pixel
