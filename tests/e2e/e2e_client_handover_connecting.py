"""A second client started while the first is still connecting gets its program once the first's
session is up (see e2e_client.py for the installation and the probe).

The first "vekclient.exe app.rdp" connects through the stand-in control, whose connection is held
by a gate in its event script: the control links to the terminal server and reports Connected only
once the gate file exists. While it is held, a second "vekclient.exe other.rdp" for the same server
hands its launch to the first client.

  second-handed    the second client wrote its request into the first client's session registry
  second-waits     while the first connection is still held the second client is not told its launch
                   was taken: it is still running and the first session has started nothing
  first-program    the gate opens: the first session comes up with its own program
  handover         the second client exits 0, only now
  second-launch    its program starts in the first client's session (one connection to the server)
  session-end      closing every window ends the session and the first client exits 0

usage: e2e_client_handover_connecting.py --bin DIR --driver DIR --artifacts DIR [--screenshots DIR]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_client  # noqa: E402
import e2e_session as base  # noqa: E402

# How long the first connection stays held after the second client handed its request over: the
# old client answered the second one at the first session's next launch tick (0.5 s).
HOLD_S = 2.5
STEP_S = 120


class ConnectingHandover(e2e_client.ClientScenario):
    def __init__(self, bed, testbed, args):
        super().__init__(bed, testbed, args)
        self.gate = os.path.join(bed.root, "connect-gate")

    def control_events(self):
        return ("connect Connecting\nconnect Gate %s\nconnect Connected\nconnect LoginComplete\n"
                % self.tb.winpath(self.gate))

    def wait_first_program(self, app):
        # Started only once the gate opens, in run().
        pass

    def run(self):
        bed, tb = self.bed, self.tb
        a = self.apps[0]
        bed.wait_for(lambda: "held until" in tb.read_text(self.control_log) or bed.host.poll() is not None,
                     STEP_S, "the first client's connection to be held")
        b = base.App(bed, tb, "AppB", 1, [(380, 80, 380, 260)], tray=False)
        self.own_mode(b)
        self.apps.append(b)
        self.second = self.start_client(b.rdp, "client-second.out")
        self.check("second-handed", lambda: ("Got hwndServer:" in self.client_log(),
                                             "second client exit code %s" % self.second.poll()), STEP_S)
        time.sleep(HOLD_S)
        waiting = self.second.poll() is None
        started = a.has("ready ") or b.has("ready ")
        self.results.append(("second-waits", waiting and not started,
                             "second client %s, programs started: %s, connection held: %s"
                             % ("still waiting" if waiting else "ended with %s" % self.second.returncode,
                                started, not os.path.exists(self.gate))))
        print("%-14s %s" % ("second-waits", "PASS" if waiting and not started else "FAIL"), flush=True)
        open(self.gate, "w").close()

        self.check("first-program", lambda: (a.has("ready "), "first program events %s" % a.texts()[-3:]), STEP_S)
        self.check("handover", lambda: (self.second.poll() == 0, "second client exit code %s" % self.second.poll()),
                   STEP_S)
        self.check("second-launch", lambda: base.both(
            (b.has("ready windows=1"), "the second program's windows: %s"
             % [t for t in b.texts() if t.startswith(("window", "ready"))]),
            (self.connections() == 1, "connections %d" % self.connections())), STEP_S)
        self.shot("both-programs")

        b.send("close 0")
        self.check("close-second", lambda: (b.has("exit code=0"), "second program exited: %s" % b.has("exit code=0")),
                   30)
        a.send("close 1")
        a.send("close 0")
        self.session_end(a)


if __name__ == "__main__":
    sys.exit(base.main(ConnectingHandover, "e2e-client-handover-connecting"))
