"""VekShell end to end on two simulated machines (testbed/driver/testbed.py): the stand-in terminal
server starts the real VekShell.exe as the alternate shell in the session machine's prefix; the
scripted client shell_testbed_client.exe plays the client in the client machine's prefix over the
testbed link. See ShellTestbedClient.cpp for the client's steps. Checked here as well: the shell
ran the stand-in runonce.exe once with "/AlternateShellStartup" before the held launch started,
the session ended through WTSLogoffSession, the server exited 0, the shell's exit code was 0, and
no process of the run is left.

usage: shell_testbed_session.py --bin DIR --driver DIR
"""

import argparse
import os
import shutil
import subprocess
import sys


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--driver", required=True)
    return parser.parse_args()


def run(bed, testbed, failures):
    bed.start_machines()
    # A session whose per-user shell set-up is missing (no Contacts folder): the shell runs
    # runonce.exe once and holds the launch until it has finished.
    users = os.path.join(bed.session.prefix, "drive_c", "users")
    for user in os.listdir(users):
        contacts = os.path.join(users, user, "Contacts")
        if os.path.isdir(contacts) and not os.path.islink(contacts):
            shutil.rmtree(contacts)
    logs = os.path.join(bed.root, "shell-logs")
    # The shell's own log file, for the checks below and for a failure report.
    bed.set_debug_log(bed.session, testbed.SHELL_DEBUG_KEY, logs)
    exit_file = os.path.join(bed.root, "shell-exit.txt")
    watcher = bed.session.start(os.path.join(bed.bin_dir, "shell_test_helper.exe"),
                                ["watch", "VekShell.exe", testbed.winpath(exit_file)], "watch.out")
    marker = os.path.join(bed.root, "runonce.txt")
    port = bed.start_server(env={"VEK_RUNONCE_MARKER": testbed.winpath(marker), "VEK_RUNONCE_SLEEP_MS": "1500"})

    cwd_file = os.path.join(bed.root, "cwd.txt")
    client_out = os.path.join(bed.client.root, "client.out")
    client = bed.client.start(os.path.join(bed.bin_dir, "shell_testbed_client.exe"),
                              ["--port", str(port), "--cwd-file", testbed.winpath(cwd_file), "--grace", "500"],
                              "client.out")
    try:
        code = client.wait(180)
    except subprocess.TimeoutExpired:
        client.kill()
        code = "timeout"
    print(testbed.read_text(client_out))
    if code != 0:
        failures.append("the scripted client ended with %s" % code)

    server_code = bed.wait_exit(bed.server, 60, "the server's end")
    if server_code != 0:
        failures.append("the server ended with %s" % server_code)
    if "session: ending (WTSLogoffSession)" not in testbed.read_text(bed.server_log):
        failures.append("the session did not end through WTSLogoffSession")
    try:
        watcher.wait(60)
    except subprocess.TimeoutExpired:
        watcher.kill()
    shell_exit = testbed.read_text(exit_file).strip()
    if shell_exit != "exit 0":
        failures.append("the shell's end: %r" % shell_exit)

    # runonce ran once, and the held launch started only after it had finished.
    runs = testbed.read_text(marker).splitlines()
    if len(runs) != 2 or "/AlternateShellStartup" not in runs[0] or not runs[1].startswith("finished"):
        failures.append("runonce.exe runs: %r" % runs)
    elif os.path.exists(cwd_file) and os.path.getmtime(cwd_file) < os.path.getmtime(marker):
        failures.append("the launch started before runonce.exe had finished")

    shell_log = testbed.folder_text(logs)
    for line in ("Need to initialize shell.", "Init shell initiated", "ExecuteParallel: Process Exited",
                 "Protocol initialized", "ExecutionQueue.Add", "ExecutionQueue.Execute", "PKT_DISCONNECT",
                 "Starting do disconnect task", "DoDisconnectTask::gTimeToExit", "Logging off session",
                 "Exiting VekShell"):
        if line not in shell_log:
            failures.append("the shell's log lacks %r" % line)


def main():
    args = parse_args()
    sys.path.insert(0, args.driver)
    import testbed
    return testbed.run_case(testbed.Testbed(args.bin, name="shell"), lambda bed, failures: run(bed, testbed, failures))


if __name__ == "__main__":
    sys.exit(main())
