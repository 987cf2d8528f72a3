// The requests to stop that come from outside: Ctrl-C, a kill, a closed
// terminal. They are taken by one watcher thread, never in a signal handler,
// so that the clean-up that follows is ordinary code: the program notices
// Interruption() between its steps, cleans up, then ends by EndByInterrupt,
// which ends the process as the request asks (the shell sees the signal).
#pragma once

#include <csignal>

namespace util::platform {

// Starts watching the requests to stop. On POSIX systems SIGINT, SIGTERM
// and SIGHUP are blocked in the calling thread and so in every thread made
// after it (call this first in main, before any other thread exists), and a
// watcher thread takes them with sigwait; one that the process was started
// ignoring (SIGHUP under nohup, SIGINT in a shell's background job) stays
// ignored. On Windows the console's handler
// takes Ctrl-C (SIGINT), Ctrl-Break (SIGBREAK) and the console's close,
// logoff and shutdown (SIGTERM).
//
// On the first request `onInterrupt` runs once, on the watcher's thread,
// with the signal's number, and Interruption() gives that number from then
// on. Later requests change nothing: the first clean-up goes on. Call once.
void WatchInterrupts(void (*onInterrupt)(int signal));

// The signal of the first request to stop, or 0 (safe from any thread).
int Interruption();

// Ends the process as the signal asks, after the clean-up: on POSIX systems
// the signal's default action restored and the signal raised again in the
// calling thread and unblocked, so that the process dies of it; on Windows
// the status of a console program ended by that event (STATUS_CONTROL_C_EXIT,
// 0xC000013A). No destructors or handlers of atexit run (as ExitAtOnce). For
// the console's close, logoff and shutdown the system ends the process as
// soon as the handler returns: the handler waits until this has been called.
[[noreturn]] void EndByInterrupt(int signal);

}  // namespace util::platform
