// The console: characters from standard input, through line editing with
// history when standard input is a terminal, plainly otherwise.
#pragma once

#include <cstdio>

// Sets up line editing when standard input and output are terminals (and
// the program was built with it); otherwise nothing changes.
void initConsole();
// The next character from the console stream `stream`, or EOF.
int consoleGetc(FILE* stream);
// True when the last character asked of the console was its end.
bool consoleAtEnd();
// Ends the session because the console has ended: everything running is
// abandoned and the program closes down with status 0.
void endSessionAtEndOfInput();
// True when line editing is in use.
bool consoleIsInteractive();
