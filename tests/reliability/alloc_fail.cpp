// Allocation-failure test (checking build): every block allocation of a
// table of programs is made to fail in turn, N = 1, 2, 3, ... up to the
// program's own allocation count, and each run must end either with the
// memory-full message and status 1 (its output so far a prefix of the
// normal run's) or exactly as the normal run does: never with a signal, a
// sanitizer report, a hang or other output.
//
// N is counted from the start of the program's evaluation. The interpreter
// is started once; each run is a child forked from it, so a run repeats
// only the program's own work up to its N-th allocation. Start-up is
// covered separately: children forked before it fail its N-th allocation,
// for every N up to start-up's own count.
//
// A fault names the allocation counted from the process start, so that
// QUORVEL_FAIL_ALLOCATION=that number makes the checking build of quorvel
// fail the same allocation of the same program.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/abandon.h"
#include "base/message.h"
#include "startup/stack.h"
#include "startup/startup.h"
#include "store/census.h"
#include "store/store.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// The runs end in the middle of a computation (at memory full, by design)
// and are children of a process with two threads, whose stacks the leak
// detector cannot read from the child: it would report only what the
// parent still holds. The address checks stay on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

struct Program {
    const char* name;
    const char* text;
};

// Each program writes the files it reads, so every run starts alike.
const Program PROGRAMS[] = {
    {"reader", "put$(get$(\"(a+b)*c;x^(y z) (\\\"q r\\\".s),-7/3\",MEM))"},
    {"evaluation",
     "(f=(.!arg:<2|f$(!arg+-1)+f$(!arg+-2)))&(g=(n.!arg:?n&!n*2))&put$(f$7 g$5 ~(a|b&c) 1$arg)"},
    {"tree matching", "((f.(a.b)):(?g.(?h.b)))&(1+x+y:?+x+?z)&(a b c d e:?x c ?y)&put$(!x.!y.!g.!h.!z)"},
    {"string matching",
     "@(\"key=value; two=2\":?k \"=\" ?v \";\" ?rest)&@(!rest:? ?a \"=\" #?n)&put$(!v !k !a !n)"},
    {"algebra", "put$(x\\D(x^3*e^x) (x+1)^3+-1*x^3 a\\L(a^2*b) (2*x+y)*(y+-2*x),LIN)"},
    {"big numbers",
     "put$(2^130*3^-41+1/7 div$(10^40,7) mod$(-10^25,9) 123456789123456789*987654321987654321,LIN)"},
    {"hash tables",
     "new$hash:?h&(h..insert)$(a.1)&(h..insert)$(b.2)&(h..insert)$(a.3)&(h..remove)$b&"
     "(show=(.put$(!arg \" \")))&(h..forall)$show&put$((h..find)$a)&(h=)"},
    {"objects",
     "(cls=(n=0),(new=(.put$(born !arg))),(die=(.put$(\" dying\" !(its.n)))))&new$(cls,7):?o&"
     "put$(\" made\" !(o..n))&(o=gone)&put$\" after\""},
    {"files",
     "put$(\"one two\",\"f.txt\",NEW)&put$(x+y,\"f.txt\",APP)&put$(get$(\"f.txt\",STR))&"
     "fil$(\"g.txt\",w)&fil$(,STR)&fil$(,,,hello)&fil$(\"g.txt\",r)&put$(fil$())&fil$(,SET,-1)|put$done"},
    {"listing",
     "(x=1)&(y=a+b*c)&tbl$(z,2)&lst$x&lst$(y z,\"l.txt\",NEW)&put$(get$(\"l.txt\",STR))&"
     "put$(lst$(y,MEM))"},
    {"text functions", "put$(str$(a+b) upp$(hello) low$(ABC) asc$A chr$66 sim$(hello,hallo) den$(3/4))"},
    {"library", "put$(tay$(e^x,x,4) fct$(x^2+2*x+1) sub$(x^2+x.x.y) flt$(1/3,5),LIN)"},
    {"hash growth",
     "new$hash:?h&(i=0)&(fill=(.!i+1:?i&(h..insert)$(!i.v)&!i:<150&!fill))&(!fill|)&(h..ISO)$&"
     "(drop=(.!i+-1:?i&(h..remove)$!i&!i:>20&!drop))&(!drop|)&put$((h..find)$3 ((h..find)$21|none))"},
    {"JSON",
     "get$(\"{\\\"a\\\":[1,2.5,\\\"x y\\\"],\\\"b\\\":null,\\\"c\\\":{\\\"d\\\":true}}\",MEM JSN):?j&"
     "put$(!j,JSN)&put$(!j,LIN)"},
    {"program file",
     "put$(\"(f=(.!arg*2));\\nput$(f$21);\\n(g=(x.!arg:?x&!x+1));\\nput$(g$(f$1))\",\"p.qv\",NEW)&"
     "get$\"p.qv\""},
};

struct Run {
    int status = -1;  // exit status, -1 when killed
    int signal = 0;
    std::string out;
    std::string err;
    uint64_t allocations = 0;  // made by the program, reported by a run that ends normally
};

constexpr unsigned RUN_SECONDS = 20;
FILE* report = nullptr;
uint64_t startupAllocations = 0;

std::string readFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs body in a child with its standard output and error in files.
template <typename Body>
Run inChild(Body body) {
    fflush(nullptr);
    int counts[2];
    if (pipe(counts) != 0) abort();
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        close(counts[0]);
        int out = open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(120);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        alarm(RUN_SECONDS);
        body(counts[1]);
        _exit(121);  // body ends the process
    }
    close(counts[1]);
    Run r;
    if (read(counts[0], &r.allocations, sizeof r.allocations) != sizeof r.allocations) r.allocations = 0;
    close(counts[0]);
    int status;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = readFile("run.out");
    r.err = readFile("run.err");
    return r;
}

// The program as the interpreter runs its argument, then close-down; the
// allocations it made go to countFd when it ends normally.
[[noreturn]] void runProgram(const char* text, uint64_t failAt, int countFd) {
    storeState.failingAllocation = failAt;
    uint64_t before = allocationCount();
    evaluateText(text, nullptr, nullptr);
    if (baseState.abandonReason != ABANDON_NONE) {
        reportAbandonment();
        fflush(nullptr);
        exit(1);
    }
    closeDown();
    fflush(nullptr);
    uint64_t made = allocationCount() - before;
    if (write(countFd, &made, sizeof made) != sizeof made) exit(122);
    exit(0);
}

[[noreturn]] void startUp(uint64_t failAt, int countFd) {
    storeState.failingAllocation = failAt;
    if (!initialise()) exit(123);
    fflush(nullptr);
    uint64_t made = allocationCount();
    if (write(countFd, &made, sizeof made) != sizeof made) exit(122);
    exit(0);
}

// "memory full (requested block of N bytes could not be allocated)", a line
// end after it or not.
bool isMemoryFullMessage(const std::string& text) {
    const std::string head = "memory full (requested block of ";
    const std::string tail = " bytes could not be allocated)";
    if (text.compare(0, head.size(), head) != 0) return false;
    size_t digits = head.size();
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == head.size()) return false;
    std::string rest = text.substr(digits);
    return rest == tail || rest == tail + "\n";
}

bool startsWith(const std::string& whole, const std::string& part) {
    return whole.compare(0, part.size(), part) == 0;
}

// What is wrong with a run whose N-th allocation failed, or "".
std::string faultOf(const Run& r, const Run& normal) {
    if (r.signal) return "killed by signal " + std::to_string(r.signal);
    if (r.status == normal.status && r.out == normal.out && r.err == normal.err) return "";
    if (r.status != 1) return "exit status " + std::to_string(r.status);
    if (!startsWith(normal.out, r.out)) return "standard output not a prefix of the normal run's";
    size_t message = r.err.rfind("memory full");
    if (message == std::string::npos || !isMemoryFullMessage(r.err.substr(message)))
        return "standard error does not end with the memory-full message";
    if (!startsWith(normal.err, r.err.substr(0, message)))
        return "standard error not the normal run's before the message";
    return "";
}

// Fails allocations 1..count in turn; true when every run was sound.
template <typename Start>
bool failEach(const char* name, const Run& normal, uint64_t count, uint64_t offset, Start start) {
    long faults = 0;
    for (uint64_t n = 1; n <= count; ++n) {
        Run r = inChild([&](int countFd) { start(offset + n, countFd); });
        std::string fault = faultOf(r, normal);
        if (fault.empty()) continue;
        if (++faults <= 3) {
            fprintf(report, "%s: allocation %llu of %llu failing (QUORVEL_FAIL_ALLOCATION=%llu): %s\n", name,
                    static_cast<unsigned long long>(n), static_cast<unsigned long long>(count),
                    static_cast<unsigned long long>(offset + n), fault.c_str());
            fprintf(report, "  stderr: %.300s\n", r.err.c_str());
        }
    }
    fprintf(report, "%s: %llu allocations failed in turn, %ld unsound runs\n", name,
            static_cast<unsigned long long>(count), faults);
    fflush(report);
    return faults == 0;
}

int checkAll(void*) {
    initStackGuard(__builtin_frame_address(0), startupState.runningStackBytes);
    fs::path scratch = fs::temp_directory_path() / ("quorvel-allocfail-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    fs::current_path(scratch);
    if (!freopen("/dev/null", "r", stdin)) return 2;
    report = fdopen(dup(2), "w");
    bool sound = true;

    Run started = inChild([](int countFd) { startUp(0, countFd); });
    if (started.status != 0) {
        fprintf(report, "start-up fails on its own (status %d)\n", started.status);
        return 1;
    }
    startupAllocations = started.allocations;
    sound = failEach("start-up", started, startupAllocations, 0, startUp) && sound;

    baseState.errorStream = stderr;
    if (!initialise()) return 2;
    uint64_t offset = allocationCount();
    for (const Program& p : PROGRAMS) {
        Run normal = inChild([&](int countFd) { runProgram(p.text, 0, countFd); });
        if (normal.status != 0 || !normal.err.empty()) {
            fprintf(report, "%s: the program itself fails (status %d): %.300s\n", p.name, normal.status,
                    normal.err.c_str());
            sound = false;
            continue;
        }
        sound = failEach(p.name, normal, normal.allocations, offset,
                         [&](uint64_t failAt, int countFd) { runProgram(p.text, failAt, countFd); }) &&
                sound;
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(scratch);
    return sound ? 0 : 1;
}

}  // namespace

int main() { return runOnLargeStack(INTERPRETER_STACK_BYTES, checkAll, nullptr); }
