// Console input. At a terminal, whole lines are read with line editing
// and history and handed out one character at a time; the text written
// since the last line end (the prompt the program wrote, "{?} " or a
// continuation prompt) is tracked so that editing redraws it properly.
// Anything else (pipes, files, tests) is read byte by byte, unchanged.
#include "reader/console.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "eval/abandon.h"

#ifdef QUORVEL_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

bool interactive = false;
bool atEnd = false;

// The cell a front end handed over, while it is in use.
const char* textNext = nullptr;
const char* textEnd = nullptr;

#ifdef QUORVEL_HAVE_READLINE
std::string pendingLine;  // characters of the current input line not yet handed out
size_t pendingPos = 0;

// The partial output line since the last newline on standard output.
std::string outputTail;
FILE* realStdout = nullptr;

ssize_t writeStdout(void*, const char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(STDOUT_FILENO, buf + done, size - done);
        if (n <= 0) return done ? ssize_t(done) : -1;
        done += size_t(n);
    }
    const char* nl = static_cast<const char*>(memrchr(buf, '\n', size));
    if (nl)
        outputTail.assign(nl + 1, buf + size);
    else
        outputTail.append(buf, size);
    if (outputTail.size() > 200) outputTail.erase(0, outputTail.size() - 200);
    return ssize_t(size);
}

// Ctrl-C while a line is being edited: the line is dropped and the
// prompt shown again, and nothing is abandoned.
int onSignalWhileEditing() {
    if (abandonReason == ABANDON_INTERRUPT) {
        abandonReason = ABANDON_NONE;
        rl_free_line_state();
        rl_replace_line("", 0);
        rl_crlf();
        rl_on_new_line();
        rl_redisplay();
    }
    return 0;
}

bool readLine() {
    fflush(stdout);
    std::string prompt = outputTail;
    rl_already_prompted = 1;
    char* line = readline(prompt.c_str());
    outputTail.clear();
    if (!line) return false;
    if (*line) add_history(line);
    pendingLine = line;
    pendingLine += '\n';
    pendingPos = 0;
    free(line);
    return true;
}
#endif

}  // namespace

void initConsole() {
#ifdef QUORVEL_HAVE_READLINE
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    cookie_io_functions_t io{};
    io.write = writeStdout;
    FILE* f = fopencookie(nullptr, "w", io);
    if (!f) return;
    realStdout = stdout;
    setvbuf(f, nullptr, _IOLBF, 0);
    stdout = f;
    rl_catch_signals = 0;
    rl_signal_event_hook = onSignalWhileEditing;
    rl_outstream = realStdout;
    interactive = true;
#endif
}

bool consoleIsInteractive() { return interactive; }

bool consoleAtEnd() { return atEnd; }

void endSessionAtEndOfInput() { abandonReason = ABANDON_END_OF_INPUT; }

void consoleUseText(const char* text, size_t length) {
    textNext = text;
    textEnd = text + length;
}

bool consoleTextInUse() { return textNext != nullptr; }

void consoleUseStdin() { textNext = textEnd = nullptr; }

void consoleDiscardText() {
    if (textNext) textNext = textEnd;
}

int consoleGetc(FILE* stream) {
    if (textNext && stream == stdin) {
        atEnd = textNext == textEnd;
        return atEnd ? EOF : static_cast<unsigned char>(*textNext++);
    }
#ifdef QUORVEL_HAVE_READLINE
    if (interactive && stream == stdin) {
        if (pendingPos >= pendingLine.size() && !readLine()) {
            atEnd = true;
            return EOF;
        }
        atEnd = false;
        return static_cast<unsigned char>(pendingLine[pendingPos++]);
    }
#endif
    int ch = getc(stream);
    atEnd = ch == EOF;
    return ch;
}
