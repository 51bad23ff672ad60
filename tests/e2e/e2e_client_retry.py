"""Retry after a failed connection, with the real client program as a user meets it (see
e2e_client.py for the installation and the probe, e2e_client_edges.py for the other ways through a
run). The stand-in control fails every Connect with reason 516 until the test rewrites its script;
the probe presses Retry in the client's "Error" box, which starts a new client for editing:

  direct-retry   "vekclient.exe /v:retry.example /w:1280 /h:1024" (no connection file) fails; Retry
                 shows the logon dialog (screenshot), and Connect there asks the control for the
                 command line's server and size; Cancel ends the new client; no copy of the
                 settings is left in the temporary folder and no default connection file was written
  edit-retry     "vekclient.exe /edit conn.rdp": the user types another computer, Connect fails,
                 Retry shows the dialog again (screenshot), and its Connect asks the control for
                 the typed computer, not the file's; this time the connection logs on, the recent
                 item the client records is the user's file, and the session's end ends the client;
                 the user's file is byte for byte as it was and no temporary file is left

usage: e2e_client_retry.py --bin DIR --driver DIR --artifacts DIR [--screenshots DIR]
"""

import glob
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_client_edges  # noqa: E402
import e2e_session as base  # noqa: E402

EXIT_S = e2e_client_edges.EXIT_S
FAIL_SCRIPT = "connect Connecting\nconnect Disconnected 516\n"
# Logs on, then the server ends the session in the ordinary way (no box).
LOGON_SCRIPT = "connect Connecting\nconnect Connected\nconnect LoginComplete\nconnect Disconnected 2\n"
RETRY_TEXT = "Choose Retry to return to logon dialog, cancel to terminate."
IDCANCEL, IDRETRY = 2, 4
VK_RETURN, VK_TAB, VK_END, VK_BACK = 0x0D, 0x09, 0x23, 0x08
# The extended view opens with the focus in the name box; five Tabs take it to the computer box of a
# desktop connection (whose seamless mode is disabled and takes none). The check of the first
# Connect's server says so when the form's order changes.
TABS_TO_COMPUTER = 5
TYPED_COMPUTER = "edited"


class RetryCases(e2e_client_edges.EdgeCases):
    def __init__(self, bed, testbed, args):
        super().__init__(bed, testbed, args)
        prefix_users = os.path.join(bed.client.prefix, "drive_c", "users", "*")
        self.temp_globs = [os.path.join(prefix_users, "Temp"), os.path.join(prefix_users, "AppData", "Local", "Temp")]
        self.default_file_glob = os.path.join(prefix_users, "Documents", "VEKDefault.rdp")
        self.temp_before = set()

    # -- what the probe, the control and the client machine show

    def lines_from(self, start, prefix):
        return [l for l in self.probe_lines()[start:] if l.startswith(prefix)]

    def error_boxes(self, start):
        return [l for l in self.lines_from(start, "window #32770 Error: ") if RETRY_TEXT in l]

    def dialogs(self, start):
        return [l for l in self.lines_from(start, "window Qt") if "Connection:" in l]

    @staticmethod
    def title_of(line):
        return line.split(" ", 2)[2].split(":")[0]

    def control_puts(self, name):
        pattern = re.compile(r"^put rdp %s=(.*)$" % re.escape(name))
        values = []
        for line in self.tb.read_text(self.control_log).splitlines() if os.path.exists(self.control_log) else []:
            m = pattern.match(line)
            if m:
                values.append(m.group(1))
        return values

    def connects(self):
        if not os.path.exists(self.control_log):
            return 0
        return sum(1 for l in self.tb.read_text(self.control_log).splitlines()
                   if l.startswith("call ") and l.endswith(" Connect"))

    def files_in_temp(self, pattern):
        """What the clients left in the temporary folder (the prefix's template may hold files)."""
        return sorted(p for folder in self.temp_globs for p in glob.glob(os.path.join(folder, pattern))
                      if p not in self.temp_before)

    def script(self, text):
        with open(self.events_script, "w") as f:
            f.write(text)

    def dialog_shot(self, label):
        """The client display with the dialog, into the artifacts (and the screenshots folder)."""
        time.sleep(1.0)  # a painted dialog, not the frame of its first show: evidence only, no check
        path = os.path.join(self.args.artifacts, label + ".png")
        self.bed.screenshot(path)
        if self.shots:
            self.shot(label)
        return path

    # -- steps

    def retry_after_failure(self, name, client, seen):
        """The failed connect's box gets Retry; the first client ends; a new dialog shows."""
        if not self.check(name + "-error", lambda: (bool(self.error_boxes(seen)), "; ".join(self.error_boxes(seen)) or
                                                    "no Error box; probe saw %s" % self.probe_lines()[-4:]), EXIT_S):
            return None
        start = len(self.probe_lines())
        self.command("answer Error %d" % IDRETRY)
        self.wait_exit(client, name)
        relaunched = "; ".join(self.running_clients())

        def shown():
            found = self.dialogs(start)
            return bool(found), "; ".join(found) or "no logon dialog after Retry; probe saw %s; clients %s" % (
                self.probe_lines()[start:][-4:], relaunched or "none")
        if not self.check(name + "-dialog", shown, EXIT_S, "logon dialog after Retry; new client: " + relaunched):
            return None
        return self.title_of(self.dialogs(start)[-1])

    def connect_from(self, title, seen_connects):
        """Enter presses the dialog's default button, Connect, until the control is asked."""
        self.until(lambda: self.connects() > seen_connects, lambda: self.command("key %s 0x%x" % (title, VK_RETURN)),
                   EXIT_S, every=3)

    def wait_no_client(self, name):
        def gone():
            left = self.running_clients()
            return not left, "still running: %s" % "; ".join(left)
        if self.check(name + "-exit", gone, EXIT_S, "every client ended"):
            return
        # The next case starts without them.
        for pid, cmdline in self.bed.prefix_processes():
            if "vekclient.exe" in cmdline.lower() and "VekDesktopProbe" not in cmdline:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass

    def direct_retry(self):
        name = "direct-retry"
        self.script(FAIL_SCRIPT)
        seen = len(self.probe_lines())
        client = self.start_vekclient(["/v:retry.example", "/w:1280", "/h:1024"], "client-direct.out")
        title = self.retry_after_failure(name, client, seen)
        if title:
            self.dialog_shot(name + "-dialog")
            boxes = len(self.probe_lines())
            connects = self.connects()
            self.connect_from(title, connects)
            servers, widths = self.control_puts("Server"), self.control_puts("DesktopWidth")
            self.results.append((name + "-values", connects == 1 and servers[-1:] == ["retry.example"]
                                 and widths[-1:] == ["1280"],
                                 "Connect calls %d then %d; the dialog's Connect asked for server %s, width %s"
                                 % (connects, self.connects(), servers[-1:], widths[-1:])))
            if self.check(name + "-again", lambda: (bool(self.error_boxes(boxes)), "no Error box after the dialog's "
                                                    "Connect; probe saw %s" % self.probe_lines()[-4:]), EXIT_S,
                          "the dialog's Connect failed again with the Error box"):
                self.command("answer Error %d" % IDCANCEL)
        self.wait_no_client(name)
        left = self.files_in_temp("*.rdp")
        default_written = glob.glob(self.default_file_glob)
        self.results.append((name + "-files", not left and not default_written,
                             "temporary files left: %s; default connection file: %s"
                             % (left or "none", default_written or "not written")))

    def edit_retry(self):
        name = "edit-retry"
        self.script(FAIL_SCRIPT)
        conn = os.path.join(self.bed.root, "conn.rdp")
        with open(conn, "w", newline="") as f:
            f.write("full address:s:first.example\r\nusername:s:bob\r\n")
        with open(conn, "rb") as f:
            named_before = f.read()
        seen = len(self.probe_lines())
        client = self.start_vekclient(["/edit", self.tb.winpath(conn)], "client-edit.out")
        if not self.check(name + "-first-dialog", lambda: (bool(self.dialogs(seen)), "no logon dialog; probe saw %s"
                                                           % self.probe_lines()[-4:]), EXIT_S, "logon dialog"):
            return
        title = self.title_of(self.dialogs(seen)[-1])
        # The user goes to the computer box, empties it and types another computer.
        keys = [VK_TAB] * TABS_TO_COMPUTER + [VK_END] + [VK_BACK] * 20 + [ord(c.upper()) for c in TYPED_COMPUTER]
        for key in keys:
            self.command("key %s 0x%x" % (title, key))
        self.dialog_shot(name + "-typed")
        connects = self.connects()
        self.connect_from(title, connects)
        servers = self.control_puts("Server")
        self.results.append((name + "-typed", servers[-1:] == [TYPED_COMPUTER],
                             "the first Connect asked for server %s" % servers[-1:]))
        title = self.retry_after_failure(name, client, seen)
        if title:
            self.dialog_shot(name + "-dialog")
            self.script(LOGON_SCRIPT)
            connects = self.connects()
            self.connect_from(title, connects)
            servers = self.control_puts("Server")
            self.results.append((name + "-values", servers[-1:] == [TYPED_COMPUTER],
                                 "the Connect after Retry asked for server %s (typed %r, the file holds "
                                 "first.example)" % (servers[-1:], TYPED_COMPUTER)))
        self.wait_no_client(name)
        recent = self.recent_items()
        expected = self.tb.winpath(conn)
        self.results.append((name + "-recent", recent[-1:] == [expected] and all(r == expected for r in recent),
                             "recent items recorded: %s (the user's file: %s)" % (recent or "none", expected)))
        with open(conn, "rb") as f:
            unchanged = f.read() == named_before
        left = self.files_in_temp("*.rdp")
        self.results.append((name + "-files", unchanged and not left,
                             "named file %s; temporary files left: %s"
                             % ("unchanged" if unchanged else "CHANGED", left or "none")))

    def run(self):
        self.temp_before = set(self.files_in_temp("*"))
        self.direct_retry()
        self.edit_retry()
        self.finish_clean()


if __name__ == "__main__":
    sys.exit(base.main(RetryCases, "e2e-client-retry"))
