// Cells of input, as the playground and the notebook kernel run them, in one
// session: the session's whole output must be what the native program
// writes when the same cells are typed at its prompt (given through a
// pipe), the outcomes must be counted, names must complete, and an
// interrupt must end its cell and leave the session's variables.
//
// Usage: cell_check QUORVEL. Prints one line per check and ends with
// "N passed, N failed"; exit status 0 when all passed.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "startup/cell.h"
#include "startup/stack.h"

namespace {

int passed = 0, failed = 0;

void check(const char* name, bool ok, const std::string& detail = "") {
    (ok ? passed : failed)++;
    printf("%s%s\n", ok ? "ok    " : "FAIL  ", name);
    if (!ok) printf("      %s\n", detail.c_str());
}

// Standard output and error of `run`, through temporary files.
struct Captured {
    std::string out, err;
};

std::string readBack(FILE* f) {
    std::string text;
    rewind(f);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
    return text;
}

template <typename F>
Captured capture(F run) {
    fflush(stdout);
    fflush(stderr);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    int savedOut = dup(1), savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    run();
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    return {readBack(out), readBack(err)};
}

// What the native program writes for the input at its prompt.
Captured native(const char* quorvel, const std::string& input) {
    char inName[] = "/tmp/cell_check_XXXXXX";
    int fd = mkstemp(inName);
    if (fd < 0 || write(fd, input.data(), input.size()) != ssize_t(input.size())) return {};
    close(fd);
    std::string command =
        std::string("'") + quorvel + "' < " + inName + " > " + inName + ".out 2> " + inName + ".err";
    Captured c;
    if (system(command.c_str()) == 0) {
        c.out = readBack(fopen((std::string(inName) + ".out").c_str(), "r"));
        c.err = readBack(fopen((std::string(inName) + ".err").c_str(), "r"));
    }
    remove(inName);
    remove((std::string(inName) + ".out").c_str());
    remove((std::string(inName) + ".err").c_str());
    return c;
}

// The time line varies from run to run, and the memory line is compared by
// its form: the session enters the loop afresh for each cell and holds two
// nodes less than the native program, which runs it inside its argument.
std::string masked(const std::string& text) {
    std::string result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.rfind("    S   ", 0) == 0 && line.size() > 12 &&
            line.compare(line.size() - 4, 4, " sec") == 0)
            line = "    S   <time> sec";
        else if (line.find(" max nodes  maxref = ") != std::string::npos)
            line = line.substr(0, line.rfind("{?} ", 0) == 0 ? 4 : 0) + "<memory>";
        result += line;
        if (end < text.size()) result += '\n';
        start = end + 1;
    }
    return result;
}

const char* quorvel;

int checks(void*) {
    bool started = false;
    Captured start = capture([&] { started = startSession(); });
    check("the session starts", started);
    std::vector<std::string> cells = {
        "x=5\n", "!x+1\nput$(two lines)\n", "~\n", "`~\n", "(f=.!arg:0|1+f$(!arg+-1))&f$2000\n", "\n",
        "(1+\n"};
    std::vector<CellOutcome> outcomes;
    std::string session = start.out, errors = start.err, input;
    for (const std::string& cell : cells) {
        input += cell;
        Captured c = capture([&] { outcomes.push_back(evaluateCell(cell.data(), cell.size())); });
        session += c.out;
        errors += c.err;
    }
    // At the end of its input the native program ends its line; the
    // session waits behind the prompt for the next cell.
    Captured expected = native(quorvel, input);
    if (expected.out.size() >= 5 && expected.out.compare(expected.out.size() - 5, 5, "{?} \n") == 0)
        expected.out.pop_back();
    // A cell never asks the error-file question that the native prompt asks
    // after a reader error at the end of its input.
    const std::string question =
        "\n(An empty answer shows the erroneous code here; a name writes it, and later error messages, "
        "to a new file.)\nType name of file to write erroneous code to and then press <return>: ";
    if (size_t at = expected.out.find(question); at != std::string::npos)
        expected.out.erase(at, question.size());
    check("the session writes what the native prompt writes for the same input",
          masked(session) == masked(expected.out) && errors == expected.err,
          "session: " + session + "\nnative: " + expected.out + "\nerrors: " + errors);
    auto is = [](const CellOutcome& o, long e, long f, long i, long r) {
        return o.evaluated == e && o.failed == f && o.fenced == i && o.readErrors == r && o.abandoned == 0;
    };
    check("the outcomes of the cells are counted",
          is(outcomes[0], 1, 0, 0, 0) && is(outcomes[1], 2, 0, 0, 0) && is(outcomes[2], 1, 1, 0, 0) &&
              is(outcomes[3], 1, 1, 1, 0) && is(outcomes[5], 1, 0, 0, 0) && is(outcomes[6], 1, 0, 0, 1));

    std::vector<std::string> names = completeName("f");
    bool builtins = false, user = false;
    for (const std::string& n : names) builtins |= n == "fil", user |= n == "f";
    check("names complete from the built-ins and the variables", builtins && user && names.size() >= 3);

    // Ctrl-C in the middle of an endless loop: the computation is abandoned
    // with the message, the rest of the cell is dropped, the variables stay.
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGINT);
    });
    std::string loop = "(i=0)&(loop=!i+1:?i&!loop)&!loop\nput$(not reached)\n";
    CellOutcome o;
    Captured c = capture([&] { o = evaluateCell(loop.data(), loop.size()); });
    interrupter.join();
    check("an interrupt abandons the computation and ends the cell",
          o.abandoned == 1 && c.err == "\ninterrupted: the computation has been abandoned\n" &&
              c.out.find("reached") == std::string::npos,
          c.out + c.err);
    std::string after = "!x:5&!i:>1000&put$kept\n";
    c = capture([&] { o = evaluateCell(after.data(), after.size()); });
    check("after the interrupt the session and its variables stay", c.out.rfind("kept{!} kept\n", 0) == 0,
          c.out);

    // A JSON document read from the console in a cell is the rest of the
    // cell, as every console read there is, never the process's own
    // standard input (here an empty one).
    std::string json = "get$(stdin,JSN):?d&lst$(d,LIN)\n[1,\n\"two\"]\n";
    int savedIn = dup(0);
    FILE* empty = fopen("/dev/null", "r");
    dup2(fileno(empty), 0);
    c = capture([&] { o = evaluateCell(json.data(), json.size()); });
    dup2(savedIn, 0);
    close(savedIn);
    fclose(empty);
    check("get$(stdin,JSN) in a cell reads the rest of the cell",
          c.out.rfind("(d=.1,two,);\n", 0) == 0 && c.err.empty() && o.failed == 0, c.out + c.err);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: cell_check QUORVEL\n");
        return 2;
    }
    quorvel = argv[1];
    int status = runOnLargeStack(INTERPRETER_STACK_BYTES, checks, nullptr);
    printf("%d passed, %d failed\n", passed, failed);
    return status;
}
