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
import subprocess
import sys
import time
import traceback


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--driver", required=True)
    return parser.parse_args()


def set_debug_log(bed, testbed, machine, key, folder):
    """File logging for a program of that machine (its HKLM debugging key)."""
    os.makedirs(folder, exist_ok=True)
    for name, value in (("mode", "file"), ("logfolder", testbed.winpath(folder))):
        subprocess.run([testbed.WINE64, "reg", "add", key, "/v", name, "/d", value, "/f"], env=machine.env(),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60,
                       check=True)


def folder_text(folder):
    if not os.path.isdir(folder):
        return ""
    return "".join(read(os.path.join(folder, name)) for name in sorted(os.listdir(folder)))


def read(path):
    try:
        with open(path, "r", encoding="latin-1") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def start_server(bed, testbed, extra_env):
    """The driver's start_server, with variables for the session's environment."""
    port_file = os.path.join(bed.root, "port.txt")
    args = ["--port", "0", "--port-file", testbed.winpath(port_file), "--log", testbed.winpath(bed.server_log),
            "--session-dir", testbed.winpath(os.path.join(bed.root, "session-dir")), "--accept-timeout-ms", "60000"]
    bed.server = bed.session.start(os.path.join(bed.bin_dir, "VekTestServer.exe"), args, "server.out", extra_env)
    bed.wait_for(lambda: testbed.read_text(port_file).strip().isdigit() or bed.server.poll() is not None, 60,
                 "the server's port")
    if bed.server.poll() is not None:
        raise testbed.TestbedError("the server ended at once: %s" % testbed.read_text(bed.server_log))
    return int(testbed.read_text(port_file).strip())


def run(bed, testbed, failures, logs):
    for program in ("VekSessionHost.exe", "VekSeamless.dll", "VekDwh.exe", "VekShell.exe", "VekTestServer.exe",
                    os.path.join("testbed-session", "runonce.exe")):
        if not os.path.isfile(os.path.join(bed.bin_dir, program)):
            raise testbed.TestbedError("%s is not built" % program)
    bed.start_machines()
    set_debug_log(bed, testbed, bed.client, r"HKLM\SOFTWARE\Quillmoor\VEK-RemoteApp\debugging", logs["plugin"])
    set_debug_log(bed, testbed, bed.session, r"HKLM\SOFTWARE\Quillmoor\VEK-RemoteApp\Shell\debugging", logs["shell"])

    # The programs to launch: the stand-in runonce.exe, which appends "started <pid> <arguments>"
    # to the marker file named in the session's environment.
    runonce = testbed.winpath(os.path.join(bed.bin_dir, "testbed-session", "runonce.exe"))
    launches = []
    for n in (1, 2):
        path = os.path.join(bed.root, "launch%d.rdp" % n)
        with open(path, "w", newline="") as f:
            f.write("full address:s:testbed\r\nremoteapplicationprogram:s:%s\r\n"
                    "remoteapplicationcmdline:s:vek-seamless-launch-%d\r\n" % (runonce, n))
        launches.append(testbed.winpath(path))

    marker = os.path.join(bed.root, "runonce.txt")
    port = start_server(bed, testbed, {"VEK_RUNONCE_MARKER": testbed.winpath(marker)})

    commands = bed.commands
    open(commands, "w").close()
    args = ["--plugin", testbed.winpath(os.path.join(bed.bin_dir, "VekSeamless.dll")), "--port", str(port),
            "--shell", "VekShell.exe", "--log", testbed.winpath(bed.host_log), "--commands",
            testbed.winpath(commands), "--ring", "VekSeamlessTestbedRing-%d" % os.getpid()]
    for launch in launches:
        args += ["--launch", launch]
    bed.host = bed.client.start(os.path.join(bed.bin_dir, "VekSessionHost.exe"), args, "host.out")

    events = bed.host_events
    bed.wait_for(lambda: any(e.startswith("message VEKAPPHELLO wparam=0 lparam=0") for e in events()), 90,
                 "the plug-in's VEKAPPHELLO")
    bed.wait_for(lambda: any(e.startswith("message VEKAPPCONNECTED") for e in events()), 30,
                 "the plug-in's VEKAPPCONNECTED")
    bed.wait_for(lambda: all("vek-seamless-launch-%d" % n in read(marker) for n in (1, 2)), 90,
                 "both launches started in the session")
    bed.wait_for(lambda: "Done OnGetWorkareaPacket" in folder_text(logs["plugin"]), 30,
                 "the plug-in's work-area answer")
    # VekDwh announces itself to the session window right after its start.
    bed.wait_for(lambda: "VEK_INIT2" in folder_text(logs["plugin"]), 30, "VekDwh's announcement")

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
    plugin_log = folder_text(logs["plugin"])
    for line in ("Client: VirtualChannelEntry()", "Client: VirtualChannelInit()", "NULL packet recieved",
                 "GETWORKAREA recieved", "VEK_INIT\n", "VEK_INIT2"):
        if line not in plugin_log:
            failures.append("the plug-in's log lacks %r" % line)
    if "failed to launch" in plugin_log:
        failures.append("the plug-in could not start VekDwh")
    shell_log = folder_text(logs["shell"])
    for line in ("Protocol initialized", "PKT_EXECUTE"):
        if line not in shell_log:
            failures.append("the shell's log lacks %r" % line)
    started = [line for line in read(marker).splitlines() if "vek-seamless-launch-" in line]
    if len(started) != 2:
        failures.append("launches started: %r" % started)
    if failures:
        print("--- plug-in log\n" + plugin_log[-20000:])
        print("--- shell log\n" + shell_log[-20000:])


def main():
    args = parse_args()
    sys.path.insert(0, args.driver)
    import testbed
    failures = []
    started = time.monotonic()
    bed = testbed.Testbed(args.bin, name="seamless")
    logs = {"plugin": os.path.join(bed.root, "plugin-logs"), "shell": os.path.join(bed.root, "shell-logs")}
    try:
        with bed:
            try:
                run(bed, testbed, failures, logs)
            except Exception:
                failures.append(traceback.format_exc())
            if failures:
                print(bed.report())
                raise RuntimeError("failed")  # keeps the run's folder
    except RuntimeError:
        pass
    leftover = bed.leftover_processes()
    if leftover:
        failures.append("processes left after the run: %s" % leftover)
        for pid in leftover:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
    print("whole case %.1f s" % (time.monotonic() - started))
    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
