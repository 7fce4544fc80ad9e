// The console: characters from standard input, through line editing with
// history when standard input is a terminal, plainly otherwise.
#pragma once

#include <cstddef>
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

// ---- input from a text ---------------------------------------------------
// A front end without a terminal (the web page, the notebook kernel) hands
// the console a cell of text: until it is used up, the console's characters
// come from there instead of standard input, and its end is the console's
// end. The text is not copied: it must stay valid while in use.
void consoleUseText(const char* text, size_t length);
// True while a text is in use: its end is where the session waits for the
// next cell, not the end of the input.
bool consoleTextInUse();
// Back to standard input.
void consoleUseStdin();
// Drops what is left of the text (nothing happens for standard input), so
// that an interrupted cell ends there.
void consoleDiscardText();
