// What the command line asks for: the interactive session, one expression,
// a program file or standard input as a program, or the usage and version
// texts.
#pragma once

enum InvocationKind {
    RUN_SESSION,     // no argument
    RUN_EXPRESSION,  // the first argument is an expression; the rest are ignored
    RUN_FILE,        // quorvel FILE [ARG...]
    RUN_STDIN,       // quorvel - [ARG...]
    SHOW_HELP,       // quorvel --help
    SHOW_VERSION,    // quorvel --version
};

struct Invocation {
    InvocationKind kind;
    const char* text;        // the expression, or the program's file name ("-" for standard input)
    char* const* arguments;  // the program's arguments after its name, null-terminated
};

// Classifies argv. A first argument is a program file when it ends in
// ".qv" and is spelled like a path (letters, digits, '.', '_', '-', '/'),
// or when it names an existing regular file whose first line starts with
// "#!". Only "-", "--help" and "--version" are taken as options.
Invocation classifyCommandLine(int argc, char** argv);

extern const char* const usageText;
extern const char* const versionText;
