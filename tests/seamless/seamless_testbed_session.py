"""VekSeamless end to end on two simulated machines (testbed/driver/testbed.py): the stand-in client
VekSessionHost.exe loads the real VekSeamless.dll in the client machine's prefix, the stand-in
terminal server starts the real VekShell.exe in the session machine's prefix.

Checked: the hello went both ways (the session window heard "VEKAPPHELLO" 0/0 and
"VEKAPPCONNECTED"; the shell initialised its protocol, which it does on the plug-in's hello
reply); the shell's work-area request reached the plug-in, which started VekDwh beside itself and
answered; the two launch requests the client had queued in its ring before the session started
were sent as PKT_EXECUTE and the shell started both programs (the stand-in runonce.exe, which
records its command line); the client's log-off ended the session, the host exited 0 and no
process of the run is left.

usage: seamless_testbed_session.py --bin DIR --driver DIR
"""

import argparse
import os
import re
import sys


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--driver", required=True)
    return parser.parse_args()


def run(bed, testbed, failures, logs):
    bed.require("VekSessionHost.exe", "VekSeamless.dll", "VekDwh.exe", "VekShell.exe", "VekTestServer.exe",
                os.path.join("testbed-session", "runonce.exe"))
    bed.start_machines()
    bed.set_debug_log(bed.client, testbed.PLUGIN_DEBUG_KEY, logs["plugin"])
    bed.set_debug_log(bed.session, testbed.SHELL_DEBUG_KEY, logs["shell"])

    # The programs to launch: the stand-in runonce.exe, which appends "started <pid> <arguments>"
    # to the marker file named in the session's environment.
    runonce = testbed.winpath(os.path.join(bed.bin_dir, "testbed-session", "runonce.exe"))
    launches = []
    for n in (1, 2):
        path = os.path.join(bed.root, "launch%d.rdp" % n)
        with open(path, "w", newline="") as f:
            f.write("full address:s:testbed\r\nremoteapplicationprogram:s:%s\r\n"
                    "remoteapplicationcmdline:s:vek-seamless-launch-%d\r\n" % (runonce, n))
        launches.append(path)

    marker = os.path.join(bed.root, "runonce.txt")
    bed.start_server(env={"VEK_RUNONCE_MARKER": testbed.winpath(marker)})
    bed.start_seamless_host(ring="VekSeamlessTestbedRing-%d" % os.getpid(), launches=launches)

    events = bed.host_events
    bed.wait_seamless_hello()
    bed.wait_for(lambda: all("vek-seamless-launch-%d" % n in testbed.read_text(marker) for n in (1, 2)), 90,
                 "both launches started in the session")
    bed.wait_for(lambda: "Done OnGetWorkareaPacket" in testbed.folder_text(logs["plugin"]), 30,
                 "the plug-in's work-area answer")
    # VekDwh announces itself to the session window right after its start.
    bed.wait_for(lambda: "VEK_INIT2" in testbed.folder_text(logs["plugin"]), 30, "VekDwh's announcement")

    bed.command("logoff")
    code = bed.wait_exit(bed.host, 90, "the session host")
    if code != 0:
        failures.append("the session host ended with %s" % code)
    server_code = bed.wait_exit(bed.server, 60, "the server's end")
    if server_code != 0:
        failures.append("the server ended with %s" % server_code)

    host = events()
    if not any(re.match(r"plugin module=\S+ import=\S+ same=1", e) for e in host):
        failures.append("the plug-in was not one module for the control and the client")
    for line in ("export SetSharedMemory -> 1", "init event CONNECTED"):
        if not any(e.startswith(line) for e in host):
            failures.append("the host log lacks %r" % line)
    plugin_log = testbed.folder_text(logs["plugin"])
    for line in ("Client: VirtualChannelEntry()", "Client: VirtualChannelInit()", "NULL packet recieved",
                 "GETWORKAREA recieved", "VEK_INIT\n", "VEK_INIT2"):
        if line not in plugin_log:
            failures.append("the plug-in's log lacks %r" % line)
    if "failed to launch" in plugin_log:
        failures.append("the plug-in could not start VekDwh")
    shell_log = testbed.folder_text(logs["shell"])
    for line in ("Protocol initialized", "PKT_EXECUTE"):
        if line not in shell_log:
            failures.append("the shell's log lacks %r" % line)
    started = [line for line in testbed.read_text(marker).splitlines() if "vek-seamless-launch-" in line]
    if len(started) != 2:
        failures.append("launches started: %r" % started)


def main():
    args = parse_args()
    sys.path.insert(0, args.driver)
    import testbed
    bed = testbed.Testbed(args.bin, name="seamless")
    logs = {"plugin": os.path.join(bed.root, "plugin-logs"), "shell": os.path.join(bed.root, "shell-logs")}

    def body(bed, failures):
        run(bed, testbed, failures, logs)
    return testbed.run_case(bed, body)


if __name__ == "__main__":
    sys.exit(main())
