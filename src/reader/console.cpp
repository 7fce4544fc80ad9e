// Console input. At a terminal, whole lines are read with line editing
// and history and handed out one character at a time; the text written
// since the last line end (the prompt the program wrote, "{?} " or a
// continuation prompt) is tracked so that editing redraws it properly.
// Anything else (pipes, files, tests) is read byte by byte, unchanged.
// Standard output is flushed before every read that may wait, so that a
// program driving the interpreter through pipes sees each prompt and
// result before it is asked for more. Ctrl-C while the console is read
// drops the input and is reported as ABANDON_INPUT.
#include "reader/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/abandon.h"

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
// An interrupt that arrived while waiting for input becomes the dropping
// of that input.
void noteInterruptedRead() {
    if (baseState.abandonReason == ABANDON_INTERRUPT || baseState.abandonReason == ABANDON_NONE)
        baseState.abandonReason = ABANDON_INPUT;
}

// True when the next getc on the stream has to read from its descriptor,
// and so may wait.
bool bufferIsEmpty(FILE* stream) {
#ifdef __GLIBC__
    return stream->_IO_read_ptr >= stream->_IO_read_end;
#else
    (void)stream;
    return true;
#endif
}

#ifdef QUORVEL_HAVE_READLINE
std::string pendingLine;  // characters of the current input line not yet handed out
size_t pendingPos = 0;
bool lineInterrupted = false;

// The history file and the number of lines it keeps.
std::string historyPath;
constexpr int HISTORY_LINES = 1000;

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

// readline's key source. Ctrl-C while a line is being edited empties the
// line and ends it, marked as interrupted, so that the reader can drop
// whatever it holds of the expression (continuation lines included). A
// request to end the program (SIGTERM, SIGHUP) ends the editing as the end
// of input does.
int readKey(FILE* stream) {
    for (;;) {
        if (baseState.abandonReason == ABANDON_TERMINATE) return EOF;
        rl_check_signals();
        unsigned char ch;
        ssize_t n = read(fileno(stream), &ch, 1);
        if (n == 1) return ch;
        if (n == 0) return EOF;
        if (errno != EINTR) return EOF;
        if (baseState.abandonReason == ABANDON_INTERRUPT) {
            lineInterrupted = true;
            rl_replace_line("", 0);
            return '\n';
        }
    }
}

// The history of earlier sessions, bounded to HISTORY_LINES, from
// ~/.quorvel_history; no file when HOME is not set.
void loadHistory() {
    const char* home = getenv("HOME");
    if (!home || !*home) return;
    historyPath = std::string(home) + "/.quorvel_history";
    using_history();
    stifle_history(HISTORY_LINES);
    read_history(historyPath.c_str());
    history_truncate_file(historyPath.c_str(), HISTORY_LINES);
}

// Each line is added to the file at once, so that history survives a
// session that ends abruptly.
void rememberLine(const char* line) {
    add_history(line);
    if (historyPath.empty()) return;
    // append_history needs the file to exist; it is the user's own.
    int fd = open(historyPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    append_history(1, historyPath.c_str());
}

// Reads one line; false at the end of input or when Ctrl-C dropped it.
bool readLine() {
    fflush(stdout);
    std::string prompt = outputTail;
    rl_already_prompted = 1;
    lineInterrupted = false;
    char* line = readline(prompt.c_str());
    outputTail.clear();
    if (lineInterrupted) {
        free(line);
        noteInterruptedRead();
        return false;
    }
    if (!line) {
        atEnd = true;
        return false;
    }
    if (*line) rememberLine(line);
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
    rl_getc_function = readKey;
    rl_outstream = realStdout;
    loadHistory();
    interactive = true;
#endif
}

bool consoleIsInteractive() { return interactive; }

bool consoleAtEnd() { return atEnd; }

void endSessionAtEndOfInput() {
    if (baseState.abandonReason == ABANDON_NONE) baseState.abandonReason = ABANDON_END_OF_INPUT;
}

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
        atEnd = false;
        if (pendingPos >= pendingLine.size() && !readLine()) return EOF;
        return static_cast<unsigned char>(pendingLine[pendingPos++]);
    }
#endif
    if (bufferIsEmpty(stream)) {
        // Once the program is asked to end, nothing more is waited for.
        if (baseState.abandonReason == ABANDON_TERMINATE) {
            atEnd = true;
            return EOF;
        }
        // An interrupt that came just before the wait drops the input too.
        if (baseState.abandonReason == ABANDON_INTERRUPT) {
            noteInterruptedRead();
            return EOF;
        }
        fflush(stdout);
    }
    int ch = getc(stream);
    atEnd = false;
    if (ch != EOF) return ch;
    if (ferror(stream) && errno == EINTR) {
        clearerr(stream);
        noteInterruptedRead();
    } else {
        atEnd = true;
    }
    return EOF;
}
