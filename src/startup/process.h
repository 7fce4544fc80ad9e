// Where the program meets the operating system at its start and its end:
// standard descriptors found closed, the signals that ask it to end, and
// the final check that what it wrote reached its files and its output.
#pragma once

// Opens /dev/null on each of descriptors 0-2 that is closed, so that a file
// opened later never takes the place of standard input, output or error.
void openMissingStandardDescriptors();
// SIGTERM, SIGHUP and SIGPIPE (a closed output pipe) abandon the running
// computation; the program then ends with 128 plus the signal's number
// once its files are closed. A signal that was ignored when the program
// started (nohup, a parent that ignores SIGPIPE) stays ignored. Also
// arranges for the final check to run when the program ends by exit().
void installTerminationHandlers();
// The signal that asked the program to end, or 0.
int terminationSignal();
// Closes every file and writes out standard output. A loss is reported on
// standard error ("cannot write NAME", "write error on standard output");
// then a status of 0 becomes 1. After a termination signal the status is
// 128 plus its number, and after SIGPIPE nothing more is written to the
// closed pipe and nothing is said about it. Returns the status to end with.
int finishStreams(int status);
