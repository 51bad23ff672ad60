"""The real client's fallback run ("vekclient.exe app.rdp /forceVEK /fallback", as the client starts
itself when TS RemoteApp could not be used) and the server's certificate hash that the run replaces
with 20 zero bytes for its connection (see e2e_client.py for the installation and the probe). The
user has a hash of their own for the server in "HKCU\\Software\\Microsoft\\Terminal Server
Client\\Servers\\testbed"; the control stays connecting (its script has only Connecting).

  zeros            while the connecting dialog shows, the registry holds the zeros
  cancel           the probe closes the connecting dialog (its Cancel); the client shows "You've
                   cancelled the connect." with Retry and Cancel; Cancel ends it with exit code 0
  cancel-hash      afterwards the registry holds the user's hash again, and no record of the run
                   and no temporary connection file is left
  killed           a second fallback run is ended by TerminateProcess while it connects: the
                   zeros stay and the record of the user's hash is left behind
  killed-restored  the next start of the client (its logon dialog, closed) gives the hash back and
                   drops the record before the user sees anything
  nothing-left     no program of the system is left running

usage: e2e_client_fallback.py --bin DIR --driver DIR --artifacts DIR [--screenshots DIR]
"""

import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_client_edges  # noqa: E402
import e2e_session as base  # noqa: E402

SERVER_KEY = r"HKCU\Software\Microsoft\Terminal Server Client\Servers\testbed"
RECORDS_KEY = r"HKCU\Software\Quillmoor\VEK-TSC\FallbackCertHash"
USER_HASH = "0f1e2d3c4b5a69788796a5b4c3d2e1f001234567"
ZEROS = "00" * 20
CONNECTING_TITLE = "Quillmoor VEK Remote Desktop Connection"
EXIT_S = e2e_client_edges.EXIT_S


class FallbackRuns(e2e_client_edges.EdgeCases):
    def reg(self, *arguments):
        """wine reg in the client machine; on a loaded machine a start may take long or get lost,
        so a second try follows a time-out."""
        for attempt in range(2):
            try:
                return subprocess.run([self.tb.WINE64, "reg"] + list(arguments), env=self.bed.client.env(),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      timeout=150)
            except subprocess.TimeoutExpired:
                if attempt:
                    raise

    def reg_query(self, key, value=None):
        """(found, data) of one value, or whether the key exists when value is None."""
        done = self.reg("query", key, *(["/v", value] if value else []))
        if done.returncode != 0:
            return False, ""
        if value is None:
            return True, ""
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] == value:
                return True, (parts[2] if len(parts) > 2 else "").lower()
        return False, ""

    def cert_hash(self):
        return self.reg_query(SERVER_KEY, "CertHash")

    def record_left(self):
        found, _ = self.reg_query(RECORDS_KEY + "\\testbed")
        return found

    def temporary_files(self):
        prefix = self.bed.client.prefix
        folders = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "Temp")) + \
            glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Local", "Temp"))
        return [p for folder in folders for p in glob.glob(os.path.join(folder, "*.rdp"))]

    def connecting_dialogs(self):
        return [l for l in self.probe_lines() if l.startswith("window Qt") and (" %s:" % CONNECTING_TITLE) in l]

    def start_fallback(self, app, log_name):
        return self.start_vekclient([self.tb.winpath(app.rdp), "/forceVEK", "/fallback"], log_name)

    def wait_zeros(self, name, client, shown):
        def zeros():
            found, data = self.cert_hash()
            ok = len(self.connecting_dialogs()) > shown and found and data == ZEROS
            return ok, "connecting dialogs %d (before %d); CertHash %s; client %s" % (
                len(self.connecting_dialogs()), shown, data if found else "absent", client.poll())
        return self.check(name, zeros, EXIT_S)

    def kill_client(self, client):
        """Ends the client the way Task Manager's End task does (TerminateProcess, through Wine's
        taskkill in the run's own prefix, where it is the only vekclient.exe)."""
        subprocess.run([self.tb.WINE64, "taskkill", "/F", "/IM", "vekclient.exe"], env=self.bed.client.env(),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        try:
            client.wait(30)
        except subprocess.TimeoutExpired:
            pass

    def run(self):
        if self.reg("add", SERVER_KEY, "/v", "CertHash", "/t", "REG_BINARY", "/d", USER_HASH, "/f").returncode != 0:
            raise self.tb.TestbedError("the user's certificate hash could not be stored")
        with open(self.events_script, "w") as f:
            f.write("connect Connecting\n")
        app = base.App(self.bed, self.tb, "AppF", 1, [(120, 140, 420, 300)], tray=False)
        self.own_mode(app)

        # Cancel in the connecting dialog.
        client = self.start_fallback(app, "client-cancel.out")
        if self.wait_zeros("zeros", client, 0):
            self.shot("connecting")
        errors = lambda: [l for l in self.probe_lines() if l.startswith("window #32770 Error: ")]
        self.until(lambda: bool(errors()) or client.poll() is not None,
                   lambda: self.command("close " + CONNECTING_TITLE), EXIT_S, every=3)
        if self.check("cancel", lambda: (any("You've cancelled the connect." in l for l in errors()),
                                         "; ".join(errors()) or "no Error box; probe saw %s" % self.probe_lines()[-4:]),
                      EXIT_S):
            self.shot("cancelled")
            self.command("answer Error 2")
        self.wait_exit(client, "cancel")

        # A killed run cannot remove the copy of the connection it launched from; only files of a
        # run that ended normally count.
        killed_copies = set()

        def restored():
            found, data = self.cert_hash()
            left = self.record_left()
            temps = [t for t in self.temporary_files() if t not in killed_copies]
            ok = found and data == USER_HASH and not left and not temps
            return ok, "CertHash %s; record %s; temporary files %s" % (
                data if found else "absent", "left" if left else "none", temps or "none")
        self.check("cancel-hash", restored, 10)

        # Killed while connecting: only the next start can give the hash back.
        shown = len(self.connecting_dialogs())
        client = self.start_fallback(app, "client-killed.out")
        if self.wait_zeros("killed-zeros", client, shown):
            self.kill_client(client)
            killed_copies.update(self.temporary_files())
            found, data = self.cert_hash()
            left = self.record_left()
            self.results.append(("killed", found and data == ZEROS and left and client.poll() is not None,
                                 "after the kill: CertHash %s; record %s; client %s"
                                 % (data if found else "absent", "left" if left else "none", client.poll())))
            print("%-14s %s  %s" % ("killed", "PASS" if self.results[-1][1] else "FAIL", self.results[-1][2]), flush=True)

        # The logon dialog may carry the connecting dialog's title: any new dialog window counts.
        dialogs = lambda: [l for l in self.probe_lines() if l.startswith("window Qt") and "Remote" in l]
        seen = len(dialogs())
        client = self.start_vekclient([], "client-next.out")
        opened = self.check("next-start", lambda: (len(dialogs()) > seen, "; ".join(dialogs()[seen:]) or
                                                   "no logon dialog; probe saw %s" % self.probe_lines()[-4:]), EXIT_S)
        # Already while the dialog shows: the start itself restored it.
        self.check("killed-restored", restored, 10)
        if opened:
            title = dialogs()[-1].split(" ", 2)[2].split(":")[0]
            self.until(lambda: client.poll() is not None, lambda: self.command("close " + title), EXIT_S)
        self.wait_exit(client, "next-start")

        self.finish_clean()


if __name__ == "__main__":
    sys.exit(base.main(FallbackRuns, "e2e-client-fallback"))
