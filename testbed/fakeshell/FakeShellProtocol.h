#pragma once
// Test packets understood by VekFakeShell.exe (testbed/fakeshell), the stand-in alternate shell of
// protocol tests. They use packet codes the system never sends (the product's codes are 0 and
// 1024..1052), with the normal eight-word header of version 4; every other packet is echoed.
//
//   kFakeHello    shell -> client  after every opening of the channel: words init count, process
//                                  id, session id
//   kFakeStats    client -> shell  answered with kFakeStats: words packets echoed-or-counted,
//                                  write completions, payload bytes received, init count,
//                                  notification count, then each WM_WTSSESSION_CHANGE code received
//   kFakeLogoff   client -> shell  WTSLogoffSession(current server, current session, no wait); word 0
//                                  bit 0: then ExitWindowsEx(EWX_LOGOFF) as the real shell does,
//                                  bit 1: then exit with code 0. Answered with kFakeLogoff (word 0:
//                                  WTSLogoffSession's result, word 1: its error) before the
//                                  follow-up steps
//   kFakeExit     client -> shell  the shell process ends at once with the exit code in word 0
//   kFakeRunOnce  client -> shell  ShellExecuteExW("runonce.exe", "/AlternateShellStartup") as the
//                                  real shell does, waits for it (30 s); answered with kFakeRunOnce:
//                                  words started (0/1), exit code, error
//   kFakeSpawn    client -> shell  starts "VekFakeShell.exe --idle" (a windowless child that only
//                                  sleeps); answered with kFakeSpawn: word 0 the child's process id
//   kFakeWindow   client -> shell  shows a top-most popup window at x, y, width, height (words 0..3)
//                                  filled with the COLORREF of word 4; answered with kFakeWindow:
//                                  word 0 the window handle (low 32 bits)
//   kFakeProcesses client -> shell WTSEnumerateProcessesW; answered with kFakeProcesses: words
//                                  result, number of processes, 1 when this process is listed under
//                                  its program name "VekFakeShell.exe"
#include <cstdint>

namespace testbed {

constexpr uint32_t kFakeHello = 0x7E10;
constexpr uint32_t kFakeStats = 0x7E01;
constexpr uint32_t kFakeLogoff = 0x7E02;
constexpr uint32_t kFakeExit = 0x7E03;
constexpr uint32_t kFakeRunOnce = 0x7E04;
constexpr uint32_t kFakeSpawn = 0x7E05;
constexpr uint32_t kFakeWindow = 0x7E06;
constexpr uint32_t kFakeProcesses = 0x7E07;

constexpr uint32_t kFakeLogoffThenExitWindows = 1;
constexpr uint32_t kFakeLogoffThenExit = 2;

} // namespace testbed
