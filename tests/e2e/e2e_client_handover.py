"""A second launch while another real client of the same user runs a session to the same server:
two real "vekclient.exe" processes in the client machine (installation and probe as in
e2e_client.py). Whatever state the first client is in, the second one's program must start, in
the first client's session or in a session of its own, and no error box may replace it.

Each case has sessions of its own: every session runs on a stand-in terminal server in a
session machine of its own (two shells in one prefix would see each other's windows), and the
stand-in control of each client is pointed at its server through the environment. Both clients
use the same connection ("full address:s:testbed"), so they meet in the same session registry.

  grace-*        the first client's program closed its last window: the first client announced
                 its shutdown (its log says "Announcing shutdown") and is in its disconnect grace,
                 held there: its server keeps the first client's disconnect request from the
                 session until the second client has been to the session registry. The second
                 client, started then, cannot hand its launch over and connects on its own: its
                 program starts (grace-second-program), it shows no error box (grace-no-box), and
                 both clients end with exit code 0 once their programs are gone and the hold is
                 lifted (grace-first-exit, grace-second-exit). grace-path: the second client met the
                 first one shutting down (its log says "start not possible - F_Shutdown set") while
                 the first was still running, and its program ran in a session of its own; a client
                 that took the launch during its grace, to lose it on leaving, fails it.
  box-*          the first client's connection could not be started (the stand-in control's
                 Connect fails): its window is gone and it shows the "Error" box with Retry and
                 Cancel (box-first-box), having left the session registry before it (box-first-left:
                 its log announces the shutdown on leaving by then). The second client, started
                 while that box is up, does not wait for the first one: it serves the registry itself
                 (box-second-served: a registry created anew or taken over, no request that was not
                 taken) and its program starts before anyone answers the first one's box
                 (box-second-program, box-own-session), with no error box (box-no-box). The user
                 then cancels the first client's box (box-first-exit), and the second client ends
                 once its program is gone (box-second-exit).
  nothing-left   no program of the system is left in any machine

usage: e2e_client_handover.py --bin DIR --driver DIR --artifacts DIR [--screenshots DIR]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_client  # noqa: E402
import e2e_session as base  # noqa: E402

START_S = 120      # a client from its start to its program's windows
EXIT_S = 90        # a client from its program's end to its own
SHUTDOWN_S = 60    # the first client from its program's last window to "Announcing shutdown"


class Server:
    """One stand-in terminal server in a session machine of its own, with the shell-hook relay.
    hold: the server holds the client's channel data back while hold_client() is in force."""

    # The server gives up when no client came within accept_s of its own start. A client may take
    # START_S to come up, and the first grace server's client starts only after a second session
    # machine is set up (23 s from that server's start to its client at a load of 28).
    def __init__(self, scenario, name, accept_s=2 * START_S, hold=False):
        bed, tb = scenario.bed, scenario.tb
        self.tb = tb
        self.name = name
        self.machine = scenario.session_machine(name)
        self.hold_file = os.path.join(bed.root, name + ".hold") if hold else None
        extra = ["--hold-file", tb.winpath(self.hold_file)] if hold else []
        self.process, self.port = bed.launch_server(self.machine, name, "--frame-ms", "100",
                                                    "--accept-timeout-ms", str(accept_s * 1000), *extra)
        scenario.machines[self.machine] = self
        self.log = os.path.join(bed.root, name + ".log")
        self.relay = self.machine.start(os.path.join(bed.bin_dir, "VekShellHookRelay.exe"),
                                        ["--log", tb.winpath(os.path.join(bed.root, name + "-relay.log"))],
                                        name + "-relay.out")

    def attached(self):
        """Clients that attached to this server so far."""
        return sum(1 for line in self.tb.read_text(self.log).splitlines() if "link: client attached" in line)

    def hold_client(self, on):
        """While on, what the client sends waits in the server instead of reaching the session."""
        if on:
            open(self.hold_file, "w").close()
        elif os.path.exists(self.hold_file):
            os.unlink(self.hold_file)

    def held(self):
        return "client data held" in self.tb.read_text(self.log)


class HandoverScenario(e2e_client.ClientScenario):
    def __init__(self, bed, testbed, args):
        super().__init__(bed, testbed, args)
        self.machines = {}
        self.clients = []

    # -- the set-up every case shares

    def start(self):
        self.prepare_machines("VekDesktopProbe.exe")
        self.machines[self.bed.session] = None
        with open(self.events_script, "w") as f:
            f.write("connect Connecting\nconnect Connected\nconnect LoginComplete\n")
        self.start_probe()

    def session_machine(self, name):
        """A session machine no running server uses: the testbed's own or one made before, else a
        new one (its shell logs go to the same folder)."""
        for machine, server in list(self.machines.items()):
            if server is None or server.process.poll() is not None:
                return machine
        machine = self.bed.add_machine("session-" + name, base.WHITE_ROOT)
        self.bed.set_debug_log(machine, self.tb.SHELL_DEBUG_KEY, self.logs["shell"])
        self.session_settings(machine)
        return machine

    # -- the clients

    def start_client_on(self, server, app, label, env=None):
        """A real client for app's file, its stand-in control pointed at server (None: no server)."""
        env = dict(self.client_env(), **(env or {}))
        if server:
            env["VEK_MSTSCAX_SERVER_PORT"] = str(server.port)
        else:
            env.pop("VEK_MSTSCAX_SERVER_PORT", None)
        client = self.start_vekclient([self.tb.winpath(app.rdp)], "client-%s.out" % label, env)
        self.clients.append(client)
        return client

    def error_boxes(self):
        """Every error box the probe saw a client show (the Qt and the system message boxes)."""
        return [line for line in self.probe_lines() if line.startswith("window ") and " Error:" in line]

    def own_app(self, tag):
        app = base.App(self.bed, self.tb, tag, 1, [(160, 160, 420, 300)], tray=False)
        self.own_mode(app)
        self.apps.append(app)
        return app

    def wait_exit(self, client, what, timeout=EXIT_S):
        def exited():
            code = client.poll()
            return code == 0, "exit code %s; error boxes %s" % (code, self.error_boxes() or "none")
        return self.check(what, exited, timeout)

    # -- the cases

    def run(self):
        self.second_during_grace()
        self.second_while_first_shows_a_box()
        self.finish_clean(30)

    def second_during_grace(self):
        # The first client's server holds the client's data back from the session from the close of
        # its program's last window on: the plug-in's disconnect request, sent right after the
        # announcement, waits there, and the shell's answer that would end the first client with
        # it, until the second client has been to the registry.
        first_server = Server(self, "server-grace-1", hold=True)
        # Ready before the grace begins: a machine takes longer to set up than the grace lasts.
        second_server = Server(self, "server-grace-2", accept_s=START_S + SHUTDOWN_S + EXIT_S)
        a = self.own_app("GraceA")
        first = self.start_client_on(first_server, a, "grace-first")
        if not self.check("grace-first-program", lambda: (a.has("ready "), "first program events %s" % a.texts()[-3:]),
                          START_S):
            return
        try:
            self.second_in_held_grace(first, first_server, second_server, a)
        finally:
            first_server.hold_client(False)

    def second_in_held_grace(self, first, first_server, second_server, a):
        log = self.client_log
        shutdowns = log().count("Announcing shutdown")
        first_server.hold_client(True)
        a.send("close 0")
        if not self.check("grace-first-shutdown",
                          lambda: (log().count("Announcing shutdown") > shutdowns,
                                   "the first client has not announced its shutdown; first exit %s" % first.poll()),
                          SHUTDOWN_S, "the first client announced its shutdown"):
            return
        announced = time.monotonic()
        b = self.own_app("GraceB")
        boxes = len(self.error_boxes())
        # The second client's way through the registry, by the lines it logs (the first client
        # logs none of them: it created the registry).
        outcomes = {"refused": "start not possible - F_Shutdown set",
                    "handed over": "Request taken by the running instance",
                    "not taken": "Request was not taken - connecting separately",
                    "created": "Created session registry"}
        before = {name: log().count(line) for name, line in outcomes.items()}
        second = self.start_client_on(second_server, b, "grace-second")

        def registry_outcome():
            text = log()
            return [name for name, line in outcomes.items() if text.count(line) > before[name]]
        deadline = time.monotonic() + START_S
        while not registry_outcome() and second.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        met = registry_outcome()
        first_running = first.poll() is None
        held = first_server.held()
        took = time.monotonic() - announced
        self.check("grace-second-program",
                   lambda: (b.has("ready windows=1"), "second program events %s; second client exit %s; error boxes %s"
                            % (b.texts()[-3:], second.poll(), self.error_boxes()[boxes:] or "none")),
                   START_S)
        self.shot("grace-second-program")
        self.results.append(("grace-no-box", len(self.error_boxes()) == boxes,
                             "; ".join(self.error_boxes()[boxes:]) or "no error box"))
        own = second_server.attached() > 0
        ok = met == ["refused"] and first_running and own
        detail = ("the second client's registry outcome %s (%.1f s after the announcement); the first client %s "
                  "then, its disconnect request %s; the second program ran in %s"
                  % (", ".join(met) or "none (second client exit %s)" % second.poll(), took,
                     "still running" if first_running else "already gone (exit %s)" % first.poll(),
                     "held by its server" if held else "not held",
                     "a session of its own" if own else "no session of its own"))
        self.results.append(("grace-path", ok, detail))
        print("%-14s %s  %s" % ("grace-path", "PASS" if ok else "FAIL", detail), flush=True)
        first_server.hold_client(False)
        self.wait_exit(first, "grace-first-exit")
        b.send("close 0")
        self.wait_exit(second, "grace-second-exit")

    def second_while_first_shows_a_box(self):
        boxes = len(self.error_boxes())
        left = self.client_log().count("Announcing shutdown on leaving")
        a = self.own_app("BoxA")
        first = self.start_client_on(None, a, "box-first", {"VEK_MSTSCAX_FAULTS": "fail=Connect"})
        first_box = lambda: [line for line in self.error_boxes()[boxes:] if line.startswith("window #32770 Error: ")]
        if not self.check("box-first-box", lambda: (bool(first_box()), "the first client's boxes: %s; exit %s"
                                                    % (self.error_boxes()[boxes:] or "none", first.poll())), START_S):
            return
        # Logged before the box was made: a short bounded wait covers only the log's own delay.
        self.check("box-first-left",
                   lambda: (self.client_log().count("Announcing shutdown on leaving") > left,
                            "the first client still holds the registry while its box is up"), 15,
                   "the first client left the registry before its box")
        server = Server(self, "server-box")
        b = self.own_app("BoxB")
        boxes = len(self.error_boxes())
        created = self.client_log().count("Created session registry") + \
            self.client_log().count("Serving client is gone - taking the registry over")
        not_taken = self.client_log().count("Request was not taken - connecting separately")
        second = self.start_client_on(server, b, "box-second")
        # The first client's box stays up meanwhile: nobody answers it before this.
        self.check("box-second-program",
                   lambda: (b.has("ready windows=1"), "second program events %s; second client exit %s; error boxes %s"
                            % (b.texts()[-3:], second.poll(), self.error_boxes()[boxes:] or "none")),
                   START_S)
        log = self.client_log()
        served = log.count("Created session registry") + log.count("Serving client is gone - taking the registry over")
        self.results.append(("box-second-served",
                             served > created and log.count("Request was not taken - connecting separately") == not_taken,
                             "registries created or taken over: %d more; requests not taken: %d more"
                             % (served - created, log.count("Request was not taken - connecting separately") - not_taken)))
        self.results.append(("box-no-box", len(self.error_boxes()) == boxes,
                             "; ".join(self.error_boxes()[boxes:]) or "no error box"))
        self.results.append(("box-own-session", server.attached() > 0,
                             "%d connections to the second client's server" % server.attached()))
        self.shot("box-second-program")
        self.command("answer Error 2")
        self.wait_exit(first, "box-first-exit")
        b.send("close 0")
        self.wait_exit(second, "box-second-exit")

    def command(self, text):
        with open(self.probe_commands, "a") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    sys.exit(base.main(HandoverScenario, "e2e-client-handover"))
