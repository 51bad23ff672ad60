"""The own-mode fallback as the real client starts it (see e2e_client.py for the installation): the
user runs "vekclient.exe app.rdp" in automatic mode with a validly signed RemoteApp file; the
client tries TS RemoteApp, which the stand-in control ends with reason 0x2000002 before anything
connected (its script's "remoteprogram" lines, played for a connection in RemoteProgram mode, with
a gate that holds the failure until the test opens it), and the client starts itself again in the
own seamless mode. While the gate holds, after the client's signature check, the user's file is
replaced by an unsigned one that names another server and another program. The fallback run
connects through the stand-in control to the stand-in server, whatever server it asks for.

  <case>-held        the first client asked the control to connect in RemoteProgram mode
  <case>-parent-exit the first client ends with exit code 0 after starting the fallback
  <case>             the fallback run starts the signed program; the replacing program never starts
  <case>-server      every server the control is asked for is the signed file's, never the
                     replacing file's
  <case>-named       the fallback run's file is the user's file (the copy it connects from comes
                     only with "/retry:"), and the recent item it records after logon names the
                     user's file
  <case>-public      "public": the fallback run was started with /public and /readonly, and the
                     control is given public mode (PublicMode on, the persistent bitmap cache off);
                     "plain": without them, no public mode and the bitmap cache on
  <case>-end         closing the program ends the session, the fallback run and the server
  <case>-copies      no copy of a connection file is left in the client's temporary folder

The cases: "plain" ("vekclient.exe app.rdp"), "public" ("vekclient.exe app.rdp /public
/readonly") and "dialog" ("vekclient.exe /edit app.rdp": Enter in the logon dialog presses
Connect, which connects from the dialog's temporary copy), each with a server of its own.

usage: e2e_client_fallback_copy.py --bin DIR --driver DIR --artifacts DIR [--screenshots DIR]
"""

import glob
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_client  # noqa: E402
import e2e_session as base  # noqa: E402

TS_FAILED = 0x2000002
OTHER_SERVER = "elsewhere.example"
START_S = 120
EXIT_S = 60


class FallbackCopyScenario(e2e_client.ClientScenario):
    def start(self):
        bed = self.bed
        self.prepare_machines("VekDesktopProbe.exe")
        # Automatic mode: TS RemoteApp first, the own mode as its fallback.
        bed.client.reg_add(e2e_client.CLIENT_SETTINGS_KEY, "SeamlessMode", 0, "REG_DWORD")
        prefix_users = os.path.join(bed.client.prefix, "drive_c", "users", "*")
        self.temp_globs = [os.path.join(prefix_users, "Temp"), os.path.join(prefix_users, "AppData", "Local", "Temp")]
        self.temp_before = set(self.temp_files())
        # The logon dialog of the dialog case is driven through the desktop probe.
        self.start_probe()

    # -- what the client machine and the stand-in control show

    def temp_files(self):
        return sorted(p for folder in self.temp_globs for p in glob.glob(os.path.join(folder, "*.rdp")))

    def control_lines(self):
        return self.tb.read_text(self.control_log).splitlines() if os.path.exists(self.control_log) else []

    def puts(self, lines, name):
        pattern = re.compile(r"^put \w+ %s=(.*)$" % re.escape(name))
        return [m.group(1) for m in (pattern.match(l) for l in lines) if m]

    def press_connect(self, name, seen, start):
        """Enter presses the logon dialog's default button, Connect, until the control is asked."""
        dialogs = lambda: [l for l in self.probe_lines()[seen:] if l.startswith("window Qt") and "Connection:" in l]
        if not self.check(name + "-dialog", lambda: (bool(dialogs()), "no logon dialog; probe saw %s"
                                                     % self.probe_lines()[-4:]), START_S, "logon dialog"):
            return
        title = dialogs()[-1].split(" ", 2)[2].split(":")[0]
        asked = lambda: "call rdp Connect" in self.control_lines()[start:]
        deadline = time.monotonic() + START_S
        while time.monotonic() < deadline and not asked():
            with open(self.probe_commands, "a") as f:
                f.write("key %s 0x0d\n" % title)
            time.sleep(3)

    def end_clients(self):
        for pid, cmdline in self.bed.prefix_processes():
            if "vekclient.exe" in cmdline.lower():
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass

    # -- one case

    def fallback_case(self, name, extra_args, public, from_dialog=False):
        bed, tb = self.bed, self.tb
        signed = base.App(bed, tb, "Signed%s" % name.capitalize(), 1, [(120, 140, 420, 300)], tray=False)
        other = base.App(bed, tb, "Other%s" % name.capitalize(), 1, [(560, 140, 300, 200)], tray=False)
        self.apps += [signed, other]
        self.sign(signed)
        gate = os.path.join(bed.root, "gate-%s" % name)
        with open(self.events_script, "w") as f:
            f.write("connect Connecting\nconnect Connected\nconnect LoginComplete\n"
                    "remoteprogram Connecting\nremoteprogram Gate %s\nremoteprogram Disconnected %d\n"
                    % (tb.winpath(gate), TS_FAILED))
        server, port = bed.launch_server(bed.session, "server-%s" % name, "--frame-ms", "0")
        bed.start_shell_hook_relay()
        env = dict(self.client_env(), VEK_MSTSCAX_SERVER_PORT=str(port))
        start = len(self.control_lines())
        seen = len(self.probe_lines())
        recent_before = len(self.recent_items())
        user_file = tb.winpath(signed.rdp)
        parent = self.start_vekclient((["/edit", user_file] if from_dialog else [user_file]) + extra_args,
                                      "client-%s.out" % name, env)
        if from_dialog:
            self.press_connect(name, seen, start)

        def held():
            lines = self.control_lines()[start:]
            ok = any(l.startswith("gate remoteprogram held") for l in lines) and "put rpr RemoteProgramMode=-1" in lines
            return ok, "control log since the start: %s; client %s" % (lines[-3:], parent.poll())
        if not self.check(name + "-held", held, START_S, "TS RemoteApp tried, its failure held"):
            open(gate, "w").close()
            self.end_clients()
            return
        # The check is over and the connection was asked for: the user's file changes.
        replacing = [l.replace("full address:s:testbed", "full address:s:" + OTHER_SERVER) for l in other.lines]
        with open(signed.rdp, "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in replacing + ["remoteapplicationmode:i:1"]))
        open(gate, "w").close()

        def parent_exit():
            code = parent.poll()
            return code == 0, "first client exit code %s" % code
        self.check(name + "-parent-exit", parent_exit, EXIT_S)
        fallback = [c for c in self.running_clients() if "/fallback" in c]

        def started():
            return (signed.has("ready ") and not other.has("ready "),
                    "signed program ready: %s; the replacing program ready: %s; fallback run %s"
                    % (signed.has("ready "), other.has("ready "), fallback or self.running_clients() or "not running"))
        self.check(name, started, START_S)
        fallback = fallback or [c for c in self.running_clients() if "/fallback" in c]

        lines = self.control_lines()[start:]
        connects = [i for i, l in enumerate(lines) if l == "call rdp Connect"]
        servers = self.puts(lines, "Server")
        self.results.append((name + "-server", len(connects) == 2 and servers and
                             all(s == "testbed" for s in servers),
                             "Connect calls %d; servers asked for: %s (the replacing file names %s)"
                             % (len(connects), servers, OTHER_SERVER)))
        # What the fallback run gave the control, after the first client's Connect: public mode
        # turns PublicMode on (it is not given at all otherwise) and the persistent bitmap cache off.
        after = lines[connects[0] + 1:] if connects else []
        modes, bitmaps = self.puts(after, "PublicMode"), self.puts(after, "BitmapPersistence")
        options = [o for o in ("/public", "/readonly") if fallback and all(o in c.split() for c in fallback)]
        want = (["-1"], ["0"], ["/public", "/readonly"]) if public else ([], ["1"], [])
        self.results.append((name + "-public", bool(fallback) and modes == want[0] and bitmaps == want[1]
                             and options == want[2],
                             "fallback run %s; PublicMode given to the control: %s, BitmapPersistence: %s (want %s, %s)"
                             % (fallback or "not seen", modes, bitmaps, want[0], want[1])))
        # The child's command line as Wine shows it: the program, then its arguments, first the file.
        rest = fallback[0].split("vekclient.exe ", 1)[-1] if fallback else ""
        named = rest.startswith(user_file + " ") and " /retry:" in rest
        recent = self.recent_items()[recent_before:]
        self.results.append((name + "-named", named and recent == [user_file],
                             "fallback run's arguments %r (the user's file %s); recent items recorded: %s"
                             % (rest.strip() or "not seen", user_file, recent or "none")))
        for r in self.results[-3:]:
            print("%-14s %s  %s" % (r[0], "PASS" if r[1] else "FAIL", r[2]), flush=True)

        for app in (signed, other):
            if app.has("ready "):
                app.send("close 0")

        def ended():
            left = self.running_clients()
            return (not left and server.poll() is not None,
                    "clients %s; server exit %s" % ("; ".join(left) or "none", server.poll()))
        if not self.check(name + "-end", ended, EXIT_S, "the program's close ended the session and every client"):
            self.end_clients()
        left = [p for p in self.temp_files() if p not in self.temp_before]
        self.results.append((name + "-copies", not left, "copies left: %s" % (left or "none")))
        print("%-14s %s  %s" % (name + "-copies", "PASS" if not left else "FAIL", left or "none"), flush=True)

    def run(self):
        self.fallback_case("plain", [], False)
        self.fallback_case("public", ["/public", "/readonly"], True)
        self.fallback_case("dialog", [], False, from_dialog=True)
        self.finish_clean()


if __name__ == "__main__":
    sys.exit(base.main(FallbackCopyScenario, "e2e-client-fallback-copy"))
