"""The seamless session end to end with the real client program, started the way a user starts it.

"vekclient.exe app.rdp" runs in the client machine from a folder that holds what an installation
holds (the client, VekSeamless.dll, VekDwh.exe, VekVerify.dll, the settings description file) and
the testbed's stand-in RDP control mstscax.dll in bridge mode: the control loads the plug-in the
client names, links it to the stand-in terminal server, which runs the real VekShell.exe in the
session machine. The connection file is an own-mode RemoteApp file: the client hands it to its
plug-in through the launch-request ring, and the plug-in has the shell start the program.

The checks are the scenario of e2e_session.py (dummy taskbar windows, region, screenshot, move,
minimize, restore, tray, latency, close, session end) with the client's own session window
("TscShellContainerClass") watched by VekDesktopProbe.exe in the client machine, and:

  handover       a second "vekclient.exe other.rdp" for the same server, a signed file (a test
                 publisher's detached signature over its server and program lines), hands its launch
                 to the running client: it exits 0 within seconds and its program starts in the same
                 session (no second connection)
  session-end    closing the last window ends the session and the client exits 0

The taskbar icons the plug-in hands to the session window are checked by e2e_session.py (the
testbed's host logs them; the real client only shows them), and so is the reconnection (the
stand-in control has no network to lose here).

usage: e2e_client.py --bin DIR --driver DIR --artifacts DIR [--moves N] [--screenshots DIR] [--demo]
"""

import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_session as base  # noqa: E402
import rdp_signing  # noqa: E402

CLIENT_SETTINGS_KEY = r"HKCU\Software\Quillmoor\VEK-TSC"
CLIENT_DEBUG_KEY = r"HKLM\SOFTWARE\Quillmoor\VEK-TSC\debugging"
INSTALLED = ["vekclient.exe", "VekSeamless.dll", "VekDwh.exe", "VekVerify.dll", "extrasettings.dat"]
HANDOVER_EXIT_S = 30
SIGNSCOPE = ["Full Address", "RemoteApplicationMode", "RemoteApplicationProgram", "RemoteApplicationCmdLine"]


class ClientScenario(base.Scenario):
    observers = ("VekDesktopProbe",)
    icons_logged = False

    def __init__(self, bed, testbed, args):
        super().__init__(bed, testbed, args)
        self.program_dir = os.path.join(bed.root, "client-program")
        self.probe_commands = os.path.join(bed.root, "probe-commands.txt")
        self.probe_log = os.path.join(bed.root, "probe.log")
        self.logs["client"] = os.path.join(bed.root, "client-logs")
        self.control_log = os.path.join(bed.root, "control.log")
        self.events_script = os.path.join(bed.root, "control-events.txt")
        self.probe = None
        self.second = None

    def install(self):
        os.makedirs(self.program_dir)
        for name in INSTALLED:
            shutil.copy2(os.path.join(self.bed.bin_dir, name), self.program_dir)
        shutil.copy2(os.path.join(self.bed.bin_dir, "testbed-mstscax", "mstscax.dll"), self.program_dir)

    def client_env(self):
        return {"VEK_MSTSCAX_SERVER_PORT": str(self.bed.port),
                "VEK_MSTSCAX_EVENTS": self.tb.winpath(self.events_script),
                "VEK_MSTSCAX_LOG": self.tb.winpath(self.control_log)}

    def start_client(self, rdp, log_name):
        return self.start_vekclient([self.tb.winpath(rdp)], log_name)

    def start_vekclient(self, args, log_name, env=None):
        """The real client from its installation folder, through the exit-code witness: its exit code
        is the one Windows gave it, also when Wine's server killed its Unix side at the end."""
        return self.bed.client.start(os.path.join(self.program_dir, "vekclient.exe"), args, log_name,
                                     self.client_env() if env is None else env,
                                     witness=os.path.join(self.bed.bin_dir, "VekExitCodeWitness.exe"))

    def client_log(self):
        return self.tb.folder_text(self.logs["client"])

    def probe_lines(self):
        return self.tb.read_text(self.probe_log).splitlines()

    def running_clients(self):
        """The command lines of the real clients still running: not the probe that watches them, nor
        the witness that waits for one."""
        return [cmdline for _, cmdline in self.bed.prefix_processes()
                if "vekclient.exe" in cmdline.lower() and "VekDesktopProbe" not in cmdline
                and "VekExitCodeWitness" not in cmdline]

    def recent_items(self):
        """The paths of the recent items the clients recorded, from their logs."""
        quoted = re.findall(r'recent (?:file|link) "((?:[^"\\]|\\.)*)"', self.client_log())
        return [re.sub(r'\\(.)', r'\1', q).strip('"') for q in quoted]

    def own_mode(self, app):
        with open(app.rdp, "a", newline="") as f:
            f.write("remoteapplicationmode:i:1\r\n")

    def sign(self, app, tamper=None):
        """Rewrites the app's file as an own-mode file signed by a test publisher."""
        publisher = os.path.join(self.bed.root, "publisher")
        if not os.path.isdir(publisher):
            rdp_signing.make_publisher(publisher)
        rdp_signing.write_signed_rdp(app.rdp, app.lines + ["remoteapplicationmode:i:1"], SIGNSCOPE, publisher, tamper)

    def prepare_machines(self, *programs):
        """Both machines up with the logs and settings every client scenario shares, and the client
        installed; programs names what else the scenario needs from the build."""
        bed, tb = self.bed, self.tb
        bed.require(*(INSTALLED + [os.path.join("testbed-mstscax", "mstscax.dll"), "VekShell.exe",
                                   "VekTestServer.exe", "VekSessionApp.exe", "VekShellHookRelay.exe"]
                      + list(programs)))
        bed.start_machines()
        bed.set_debug_log(bed.client, tb.PLUGIN_DEBUG_KEY, self.logs["plugin"])
        bed.set_debug_log(bed.client, CLIENT_DEBUG_KEY, self.logs["client"])
        bed.set_debug_log(bed.session, tb.SHELL_DEBUG_KEY, self.logs["shell"])
        bed.client.reg_add(tb.PLUGIN_SETTINGS_KEY, "DisconnectTimeout", base.DISCONNECT_TIMEOUT_MS)
        # The user chose the own seamless mode and does not want the default-handler question.
        bed.client.reg_add(CLIENT_SETTINGS_KEY, "SeamlessMode", 1, "REG_DWORD")
        bed.client.reg_add(CLIENT_SETTINGS_KEY, "DefaultHandler", 0, "REG_DWORD")
        self.session_settings(bed.session)
        self.install()

    def session_settings(self, machine):
        machine.reg_add(self.tb.SHELL_SETTINGS_KEY, "WindowPollSleep", base.SHELL_POLL_MS)
        machine.reg_add(self.tb.SHELL_SETTINGS_KEY, "WindowPollSleepMin", base.SHELL_POLL_MIN_MS)

    def start_probe(self, *extra):
        """The desktop probe watching the client's windows."""
        bed, tb = self.bed, self.tb
        open(self.probe_commands, "w").close()
        self.probe = bed.client.start(os.path.join(bed.bin_dir, "VekDesktopProbe.exe"),
                                      ["--process", "vekclient.exe", "--commands", tb.winpath(self.probe_commands),
                                       "--log", tb.winpath(self.probe_log)] + list(extra), "probe.out")

    def start(self):
        bed, tb = self.bed, self.tb
        self.prepare_machines("VekDesktopProbe.exe")
        with open(self.events_script, "w") as f:
            f.write(self.control_events())
        app = base.App(bed, tb, "AppA", 2, [(120, 140, 420, 300), (640, 360, 440, 320)], tray=True)
        self.own_mode(app)
        self.apps.append(app)
        bed.start_server("--frame-ms", "100")
        bed.start_shell_hook_relay()
        # The scenario's "dump" and "trayclick" commands go to the probe.
        bed.commands = self.probe_commands
        self.start_probe("--region-log", tb.winpath(self.region_log))
        bed.host = self.start_client(app.rdp, "client.out")
        self.wait_first_program(app)

    def control_events(self):
        """The stand-in control's event script: the connection comes up at once."""
        return "connect Connecting\nconnect Connected\nconnect LoginComplete\n"

    def wait_first_program(self, app):
        bed = self.bed
        bed.wait_for(lambda: app.has("ready ") or bed.host.poll() is not None, 120, "the session program's windows")
        if not app.has("ready "):
            raise self.tb.TestbedError("the client ended with %s before the program started" % bed.host.returncode)

    # -- what the real client does

    def connections(self):
        return sum(1 for line in self.bed.server_events() if "link: client attached" in line)

    def launch_second(self, app):
        self.sign(app)
        started = time.monotonic()
        self.second = self.start_client(app.rdp, "client-second.out")

        def exited():
            code = self.second.poll()
            return code == 0, "second client exit code %s after %.1f s" % (code, time.monotonic() - started)
        self.check("handover", exited, HANDOVER_EXIT_S)

    def reconnect(self, a, connections):
        pass

    def client_end_problems(self):
        return []

    def session_end(self, app):
        try:
            super().session_end(app)
        finally:
            self.stop_probe()

    def finish_clean(self, wait_s=20):
        """The last check of a scenario: nothing of the system still runs (a client that is ending
        gets wait_s to go), then the desktop probe is stopped."""
        deadline = time.monotonic() + wait_s
        while time.monotonic() < deadline and self.programs_left():
            time.sleep(0.5)
        left = self.programs_left()
        self.results.append(("nothing-left", not left, "; ".join(left) or "clean"))
        print("%-14s %s  %s" % ("nothing-left", "PASS" if not left else "FAIL", "; ".join(left) or "clean"),
              flush=True)
        self.stop_probe()

    def stop_probe(self):
        if self.probe and self.probe.poll() is None:
            with open(self.probe_commands, "a") as f:
                f.write("quit\n")
            try:
                self.probe.wait(15)
            except Exception:
                self.probe.kill()


if __name__ == "__main__":
    sys.exit(base.main(ClientScenario, "e2e-client"))
