// The notebook kernel's interpreter process. The kernel (quorvel_kernel.py)
// starts it with its standard output and error on pipes of their own and two
// more descriptors, named by its two arguments (3 and 4 without them):
// requests come on the first, answers go out on the second, so that nothing
// a program writes can be taken for an answer.
//
// Requests, each a line with a byte count and then that many bytes:
//   cell N\n<text>       the text is read by the interactive loop as input
//   complete N\n<prefix> the names that start with the prefix
// Answers, after the cell's output has been flushed:
//   ready\n                                  once the session has started
//   done EVALUATED FAILED FENCED ABANDONED READERRORS\n  after a cell
//   names COUNT\n<one name a line>           after a completion request
// SIGINT abandons the running computation and ends its cell; the session
// stays. The process ends when the requests reach their end.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "startup/cell.h"
#include "startup/stack.h"

namespace {

int requestFd = 3;
int answerFd = 4;

// Reads exactly n bytes, retrying after signals; false at the end or an error.
bool readFully(char* p, size_t n) {
    while (n > 0) {
        ssize_t got = read(requestFd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool readLine(std::string& line) {
    line.clear();
    char ch;
    while (readFully(&ch, 1)) {
        if (ch == '\n') return true;
        line += ch;
    }
    return false;
}

void answer(const std::string& text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t put = write(answerFd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) exit(1);
        p += put;
        n -= size_t(put);
    }
}

// One request: its word and its bytes; false at the end of the requests.
bool readRequest(std::string& word, std::string& body) {
    std::string line;
    if (!readLine(line)) return false;
    size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    word = line.substr(0, blank);
    size_t n = strtoul(line.c_str() + blank + 1, nullptr, 10);
    body.assign(n, '\0');
    return readFully(body.data(), n);
}

int serve(void*) {
    if (!startSession()) return 1;
    answer("ready\n");
    std::string word, body;
    while (readRequest(word, body)) {
        if (word == "cell") {
            CellOutcome o = evaluateCell(body.data(), body.size());
            answer("done " + std::to_string(o.evaluated) + " " + std::to_string(o.failed) + " " +
                   std::to_string(o.fenced) + " " + std::to_string(o.abandoned) + " " +
                   std::to_string(o.readErrors) + "\n");
        } else if (word == "complete") {
            std::vector<std::string> names = completeName(body.c_str());
            size_t count = 0;
            std::string lines;
            for (const std::string& name : names)
                if (name.find('\n') == std::string::npos) lines += name + "\n", ++count;
            std::string text = "names " + std::to_string(count) + "\n" + lines;
            answer(text);
        } else {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        requestFd = atoi(argv[1]);
        answerFd = atoi(argv[2]);
    }
    int status = runOnLargeStack(INTERPRETER_STACK_BYTES, serve, nullptr);
    fflush(nullptr);
    return status;
}
