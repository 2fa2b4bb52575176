// Stopping the program on a signal (SIGINT, SIGTERM, SIGHUP): the handler notes the request and
// kills every child process started through ChildProcess, so whatever waits on a child (a read
// of its pipe, a write, the wait for its exit) ends at once, on any thread, however the child
// itself treats signals (an ffprobe blocked opening a file never sees one).
#pragma once

#include <sys/types.h>

#include <initializer_list>

namespace ebs {

// Installs the handler for these signals, for the rest of the program.
void StopOnSignals(std::initializer_list<int> signals);
// True once one of them has arrived.
bool StopRequested();

// A child is killed by the handler from Watch until it is reaped by Reap; a child started after
// a stop was requested is killed by Watch itself.
void WatchChild(pid_t pid);
// Waits for the child's end and reaps it; its waitpid status.
int ReapWatched(pid_t pid);

}  // namespace ebs
