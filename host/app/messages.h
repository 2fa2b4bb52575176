// How the programs report a failure: one line on stderr that starts with the program's name.
#pragma once

#include <string>

namespace ebs {

// Set once, first thing in main ("ebs-render").
void SetProgramName(const char* name);
const char* ProgramName();

// Prints "ebs-render: message" on stderr and answers false, so a step can `return Fail(...)`.
bool Fail(const std::string& message);

// Runs a program's main(argc, argv). What still throws from it (memory running out, a library's
// surprise) ends the program with "PROGRAM: unexpected failure: WHAT" once the stack has unwound,
// so outputs' temporaries are gone and takes finished, not with an abort; the status is then
// failed()'s.
int RunMain(int (*run)(int, char**), int argc, char** argv, int (*failed)());

// Writes text to stdout; 0, or the errno of the failed write (one larger than the buffer is
// written at once), for CloseStdout.
int PrintToStdout(const char* text);
// What went to stdout (the help, the parameter table) counts only once it is flushed and closed:
// a full disk or a closed pipe fails the run, naming the cause (unless a signal stopped it, which
// is said instead). Returns status, or 1 for a run that succeeded until its output failed.
// written: the errno of a write that already failed, else 0.
int CloseStdout(int status, int written = 0);

}  // namespace ebs
