// Ctrl-C on long computations: each program of the table runs from the
// command line and gets SIGINT once it has worked for a while. It must still
// be running then (else the row tests nothing), and must end within a
// second of the signal with status 130 and the interruption message. One
// row for each kind of loop whose length the data decides.
//
// Usage: interrupt_check path/to/quorvel [NAME...]   (names: only those rows)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A tree of 2^40 leaves in 40 shared nodes, and a second one built apart.
const std::string SHARED =
    "(s=a)&(d=(.!arg:%? ?r&(!s.!s):?s&d$!r|))&d$(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "
    "21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40)";
const std::string SHARED_TOO =
    "(t=a)&(e=(.!arg:%? ?r&(!t.!t):?t&e$!r|))&e$(1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "
    "21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40)";
// A text of 2^k characters y, made by doubling.
std::string doubledText(int k) {
    return "(t=y)&(d=(.!arg:0|str$(!t !t):?t&d$(!arg+-1)))&d$" + std::to_string(k);
}

struct Row {
    const char* name;
    std::string program;
    double delay;  // seconds before SIGINT
};

std::vector<Row> rows() {
    return {
        // Past the longest transform the last squarings are Karatsuba's.
        {"power, Karatsuba squarings", "out$(2^(10^9))", 2.5},
        {"multiply by transforms", "(x=3^(10^7))&(l=!x*!x&!l)&!l", 0.8},
        {"divide", "div$(3^(2*10^6),2^(10^6))", 0.8},
        {"gcd of a fraction", "(3^(10^6)+1)*(2^(10^6)+1)^-1", 0.8},
        {"radix conversion", "(x=7^(10^7))&(l=!x+1:?x&!l)&!l", 0.8},
        {"print a deep tree", "get$\"deep.qv\":?d&(l=put$!d&!l)&!l", 1.0},
        {"print shared parts", SHARED + "&put$(!s)", 0.5},
        {"str$ of shared parts", SHARED + "&str$(!s)", 0.5},
        {"copy by new$", SHARED + "&new$s", 0.5},
        {"compare in a sum", SHARED + "&" + SHARED_TOO + "&!s+!t", 0.5},
        {"read a long text", doubledText(24) + "&str$(\"{\" !t \"}\"):?u&(l=get$(!u,MEM)&!l)&!l", 0.8},
        {"match a tree", "(l=)&(d=(.!arg:0|!arg !l:?l&d$(!arg+-1)))&d$2000&!l:?a ?b ?c ?d x", 0.5},
        {"match a string", doubledText(12) + "&@(!t:?a ?b ?c ?d x ?e)", 0.5},
        {"sim$ of long texts", doubledText(20) + "&sim$(!t,str$(!t z))", 0.5},
        {"library sub$", SHARED + "&sub$(!s.a.b)", 0.5},
        // Stored loops whose steps are tailored: an increment and a
        // comparison with a constant, then with a referred bound.
        {"loop compared with a constant", "(i=0)&(l=!i+1:?i&!i:>-1&!l)&!l", 0.5},
        {"loop compared with a bound", "(i=0)&(N=-1)&(l=!i+1:?i&!i:>!N&!l)&!l", 0.5},
    };
}

// A chain ((…(a.b).b)….b) nested a million deep: printed with indentation.
void writeDeepTree(const fs::path& file) {
    constexpr int depth = 1000000;
    std::ofstream out(file);
    out << std::string(depth, '(') << 'a';
    for (int i = 0; i < depth; ++i) out << ".b)";
    out << '\n';
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one row in dir; returns an empty text when it passed, else why not.
std::string runRow(const char* quorvel, const Row& row, const fs::path& dir, double* ms) {
    fs::path err = dir / "stderr";
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || e < 0) _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(e, 2);
        execl(quorvel, quorvel, row.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto waitUntil = [pid](Clock::time_point deadline, int* status) {
        for (;;) {
            pid_t r = waitpid(pid, status, WNOHANG);
            if (r == pid) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    int status = 0;
    auto start = Clock::now();
    if (waitUntil(
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(row.delay)),
            &status))
        return "ended before the interrupt (status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "): the row tests nothing";
    kill(pid, SIGINT);
    auto signalled = Clock::now();
    bool ended = waitUntil(signalled + std::chrono::seconds(1), &status);
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    if (!ended) {
        // Given ten more seconds for the record, then killed.
        ended = waitUntil(signalled + std::chrono::seconds(10), &status);
        *ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "still running 10 s after SIGINT";
        }
        return "ended only " + std::to_string(int(*ms)) + " ms after SIGINT";
    }
    if (!WIFEXITED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 130) return "status " + std::to_string(WEXITSTATUS(status)) + ", not 130";
    std::string text = readFile(err);
    if (text.find("interrupted: the computation has been abandoned\n") == std::string::npos)
        return "no interruption message on stderr: [" + text.substr(0, 300) + "]";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s path/to/quorvel [NAME...]\n", argv[0]);
        return 2;
    }
    std::string quorvel = fs::absolute(argv[1]).string();
    fs::path dir = fs::temp_directory_path() / ("quorvel-interrupt-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writeDeepTree(dir / "deep.qv");
    int failures = 0;
    for (const Row& row : rows()) {
        if (argc > 2) {
            bool wanted = false;
            for (int i = 2; i < argc; ++i) wanted |= strcmp(argv[i], row.name) == 0;
            if (!wanted) continue;
        }
        double ms = 0;
        std::string why = runRow(quorvel.c_str(), row, dir, &ms);
        if (why.empty()) {
            printf("ok    %-28s ended %4.0f ms after SIGINT\n", row.name, ms);
        } else {
            printf("FAIL  %-28s %s\n", row.name, why.c_str());
            ++failures;
        }
        fflush(stdout);
    }
    fs::remove_all(dir);
    return failures ? 1 : 0;
}
