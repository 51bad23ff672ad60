"""The real client's other ways through a run, as a user meets them (see e2e_client.py for the
installation and the probe):

  failed-connect   the control reports a disconnection while connecting: the client shows the
                   "Error" box with the control's reason text and Retry and Cancel; Cancel (pressed
                   by the probe) ends the client with exit code 0 and nothing left running
  logon-dialog     "vekclient.exe" without a file shows the logon dialog; closing it ends the client
                   with exit code 0 without connecting
  dialog-connect   "vekclient.exe /edit app.rdp" shows the dialog with the file; Enter presses
                   Connect, which connects from a temporary copy (the named file stays byte for byte
                   as it was); the control's failure gives the "Error" box, Cancel ends the client
                   with exit code 0, and the temporary copy is gone
  corrupted        a signed file whose server line was changed after signing: the client shows
                   "This RDP File is corrupted. ..." and, once it is answered, exits 0 without
                   connecting (the control is never asked to)

usage: e2e_client_edges.py --bin DIR --driver DIR --artifacts DIR [--screenshots DIR]
"""

import glob
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_client  # noqa: E402
import e2e_session as base  # noqa: E402

EXIT_S = 60


class EdgeCases(e2e_client.ClientScenario):
    def start(self):
        bed, tb = self.bed, self.tb
        bed.require(*(e2e_client.INSTALLED + [os.path.join("testbed-mstscax", "mstscax.dll"), "VekDesktopProbe.exe"]))
        bed.start_machines()
        bed.set_debug_log(bed.client, e2e_client.CLIENT_DEBUG_KEY, self.logs["client"])
        bed.client.reg_add(e2e_client.CLIENT_SETTINGS_KEY, "SeamlessMode", 1, "REG_DWORD")
        bed.client.reg_add(e2e_client.CLIENT_SETTINGS_KEY, "DefaultHandler", 0, "REG_DWORD")
        self.install()
        self.start_probe()

    def client_env(self):
        # No terminal server: the control plays its script alone.
        return {"VEK_MSTSCAX_EVENTS": self.tb.winpath(self.events_script),
                "VEK_MSTSCAX_LOG": self.tb.winpath(self.control_log)}

    def command(self, text):
        with open(self.probe_commands, "a") as f:
            f.write(text + "\n")

    def until(self, condition, action, timeout, every=2.0):
        """Repeats action every few seconds until condition() holds: Qt may make a dialog's window
        anew just after it first shows (its window flags change), and what was sent to the first
        one is lost."""
        deadline = time.monotonic() + timeout
        next_action = 0
        while time.monotonic() < deadline and not condition():
            if time.monotonic() >= next_action:
                action()
                next_action = time.monotonic() + every
            time.sleep(0.2)
        return condition()

    def wait_exit(self, client, what):
        def exited():
            code = client.poll()
            return code == 0, "%s: exit code %s; probe saw %s" % (what, code, self.probe_lines()[-4:])
        return self.check(what + "-exit", exited, EXIT_S)

    def run(self):
        # A connection the control gives up on: reason 516 (the server cannot be reached).
        with open(self.events_script, "w") as f:
            f.write("connect Connecting\nconnect Disconnected 516\n")
        app = base.App(self.bed, self.tb, "AppA", 1, [(120, 140, 420, 300)], tray=False)
        self.own_mode(app)
        client = self.start_client(app.rdp, "client-failed.out")
        box = lambda: [l for l in self.probe_lines() if l.startswith("window #32770 Error: ")]
        retry = "Choose Retry to return to logon dialog, cancel to terminate."
        if self.check("failed-connect", lambda: (any(retry in line for line in box()),
                                                 "; ".join(box()) or "no Error box; probe saw %s" % self.probe_lines()[-4:]),
                      EXIT_S):
            self.command("answer Error 2")
        self.wait_exit(client, "failed-connect")

        client = self.start_vekclient([], "client-dialog.out")
        dialog = lambda: [l for l in self.probe_lines() if l.startswith("window Qt") and "Remote" in l]
        if self.check("logon-dialog", lambda: (bool(dialog()), "; ".join(dialog()) or
                                               "no dialog; probe saw %s" % self.probe_lines()[-4:]), EXIT_S):
            title = dialog()[0].split(" ", 2)[2].split(":")[0]
            self.shot("logon-dialog")
            self.until(lambda: client.poll() is not None, lambda: self.command("close " + title), EXIT_S)
        self.wait_exit(client, "logon-dialog")

        edited = base.App(self.bed, self.tb, "AppD", 1, [(120, 140, 420, 300)], tray=False)
        self.own_mode(edited)
        with open(edited.rdp, "rb") as f:
            named_before = f.read()
        temp_folders = glob.glob(os.path.join(self.bed.client.prefix, "drive_c", "users", "*", "Temp")) + \
            glob.glob(os.path.join(self.bed.client.prefix, "drive_c", "users", "*", "AppData", "Local", "Temp"))
        temporary = lambda: [p for folder in temp_folders for p in glob.glob(os.path.join(folder, "*.rdp"))]
        shown = len(dialog())
        seen = len([l for l in self.probe_lines() if l.startswith("window #32770 Error: ")])
        client = self.start_vekclient(["/edit", self.tb.winpath(edited.rdp)], "client-edit.out")
        errors = lambda: [l for l in self.probe_lines() if l.startswith("window #32770 Error: ")][seen:]
        if self.check("dialog-connect", lambda: (len(dialog()) > shown, "; ".join(dialog()[shown:]) or "no dialog"),
                      EXIT_S):
            title = dialog()[-1].split(" ", 2)[2].split(":")[0]
            self.until(lambda: bool(errors()), lambda: self.command("key %s 0x0d" % title), EXIT_S, every=3)
        if self.check("dialog-connect-error", lambda: (bool(errors()), "; ".join(errors()) or
                                                       "no Error box; probe saw %s" % self.probe_lines()[-4:]), EXIT_S):
            self.command("answer Error 2")
        self.wait_exit(client, "dialog-connect")
        with open(edited.rdp, "rb") as f:
            unchanged = f.read() == named_before
        self.results.append(("dialog-connect-files", unchanged and not temporary(),
                             "named file %s; temporary files left: %s"
                             % ("unchanged" if unchanged else "CHANGED", temporary() or "none")))

        tampered = base.App(self.bed, self.tb, "AppC", 1, [(120, 140, 420, 300)], tray=False)
        self.sign(tampered, tamper=(0, "full address:s:elsewhere"))
        client = self.start_client(tampered.rdp, "client-corrupted.out")
        corrupted = lambda: [l for l in self.probe_lines() if "This RDP File is corrupted." in l]
        if self.check("corrupted", lambda: (bool(corrupted()), "; ".join(corrupted()) or
                                            "no box; probe saw %s" % self.probe_lines()[-4:]), EXIT_S):
            self.command("answer Quillmoor VEK Remote Desktop Connection 1")
        self.wait_exit(client, "corrupted")
        connects = [l for l in self.tb.read_text(self.control_log).splitlines()
                    if l.startswith("call ") and l.endswith(" Connect")]
        self.results.append(("corrupted-no-connect", len(connects) == 2,
                             "%d Connect calls in the control's log (one each for the failed connect and the "
                             "dialog's connect)" % len(connects)))
        self.finish_clean()


if __name__ == "__main__":
    sys.exit(base.main(EdgeCases, "e2e-client-edges"))
