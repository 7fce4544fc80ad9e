// The command line: which of its forms an invocation is.
#include "startup/command_line.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

// Sorts an invocation by its first argument alone. Exact options are tried first, then the
// spelling of a program name, then the file's first bytes, and what matches none of these is an
// expression. The result points into argv and copies nothing, so argv must outlive it.
const char* const usageText =
    "usage: quorvel                   start the interactive session\n"
    "       quorvel EXPRESSION        evaluate one expression\n"
    "       quorvel FILE.qv [ARG...]  run a program file (also a file whose first line starts with #!)\n"
    "       quorvel - [ARG...]        run the program on standard input\n"
    "       quorvel --help | --version\n"
    "A program finds its file name and arguments as the blank list !arg.\n"
    "QUORVEL_STATS=0 in the environment leaves out the session's time and memory lines.\n";

const char* const versionText = "Quorvel 1.0\n";

namespace {

bool isPathCharacter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
           ch == '_' || ch == '-' || ch == '/';
}

// A name ending in ".qv" that holds only path characters: «put$x.qv» is
// an expression, «tests/run-1.qv» a file.
bool looksLikeProgramName(const char* text) {
    size_t n = strlen(text);
    // The length test keeps text + n - 3 inside the string and rejects a bare ".qv"; "a.qv" has n
    // = 4 and is compared from offset 1.
    if (n <= 3 || strcmp(text + n - 3, ".qv") != 0) return false;
    for (const char* p = text; *p; ++p)
        if (!isPathCharacter(*p)) return false;
    return true;
}

// An existing regular file whose first two bytes are "#!".
bool isScriptFile(const char* name) {
    struct stat info;
    // Checked before fopen, since opening a FIFO for reading could block.
    if (stat(name, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    FILE* f = fopen(name, "r");
    if (!f) return false;
    char start[2];
    // A file shorter than two bytes fails the count first, so unset bytes of start are never
    // compared.
    bool script = fread(start, 1, 2, f) == 2 && start[0] == '#' && start[1] == '!';
    fclose(f);
    return script;
}

}  // namespace

Invocation classifyCommandLine(int argc, char** argv) {
    if (argc < 2) return {RUN_SESSION, nullptr, nullptr};
    const char* first = argv[1];
    if (strcmp(first, "--help") == 0) return {SHOW_HELP, nullptr, nullptr};
    if (strcmp(first, "--version") == 0) return {SHOW_VERSION, nullptr, nullptr};
    if (strcmp(first, "-") == 0) return {RUN_STDIN, first, argv + 2};
    // The spelling test does not look at the disk, so a missing "x.qv" still gives RUN_FILE. With
    // argc 2, argv + 2 points at argv's closing null: an empty list.
    if (looksLikeProgramName(first) || isScriptFile(first)) return {RUN_FILE, first, argv + 2};
    return {RUN_EXPRESSION, first, nullptr};
}
