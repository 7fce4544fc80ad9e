// Leak drift check: every program of the language cases (those that need no
// console input and end normally) runs repeatedly in one interpreter. After
// the first run has created its variables, each further run must leave
// liveBlocks exactly where the previous one did, and after every run the
// whole store must pass its recount (every share count and live block
// accounted for by the variables, constants, objects and files). Files
// named by a case are written to a scratch directory first. Exit status 0
// when nothing drifts and every recount agrees.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/abandon.h"
#include "eval/eval.h"
#include "eval/variables.h"
#include "reader/parser.h"
#include "startup/stack.h"
#include "startup/startup.h"
#include "store/store.h"
#include "writer/printer.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    std::string name;
    std::map<std::string, std::string> sections;  // section header -> content
};

std::vector<Case> readCases(const fs::path& file) {
    std::vector<Case> cases;
    std::ifstream in(file);
    std::string line, section;
    bool first = true;
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0) {
            cases.push_back({line.substr(4), {}});
            section.clear();
        } else if (line.rfind("--- ", 0) == 0 && !cases.empty()) {
            section = line.substr(4);
            cases.back().sections[section];
            first = true;
        } else if (!section.empty()) {
            std::string& s = cases.back().sections[section];
            if (!first) s += "\n";
            s += line;
            first = false;
        }
    }
    return cases;
}

bool runnable(const Case& c) {
    for (const auto& [name, content] : c.sections) {
        if (name == "stdin" || name.rfind("nofile", 0) == 0) return false;
        if (name.rfind("status", 0) == 0) {
            std::string v = name.size() > 6 ? name.substr(7) : content;
            if (std::atoi(v.c_str()) != 0) return false;
        }
    }
    auto arg = c.sections.find("arg");
    if (arg == c.sections.end()) return false;
    // Raw blocks from alc$ belong to the program until it gives them back.
    if (arg->second.find("alc$") != std::string::npos) return false;
    // A surplus ')' answered with y ends the program by design.
    const std::string& p = arg->second;
    for (size_t i = p.find(')'); i != std::string::npos; i = p.find(')', i + 1))
        if (i + 1 < p.size() && strchr("yYjJ", p[i + 1])) return false;
    return true;
}

void writeFiles(const Case& c) {
    for (const auto& [name, content] : c.sections)
        if (name.rfind("file ", 0) == 0) std::ofstream(name.substr(5)) << content << "\n";
}

// Each program starts from a table holding only the library, so that what
// one case leaves behind cannot change the next one's work.
void freshVariables() {
    initVariables();
    parseInto(&startupState.resultSlot, libraryScript);
    evaluate(&startupState.resultSlot);
}

FILE* report = nullptr;
int recountFaults = 0;

long runOnce(const std::string& program, const std::string& name) {
    evaluateText(program.c_str(), nullptr, nullptr);
    baseState.abandonReason = ABANDON_NONE;
    if (!checkWholeStore(report)) {
        ++recountFaults;
        fprintf(report, "%s: the store's recount disagrees after the run\n", name.c_str());
    }
    return storeState.liveBlocks;
}

std::vector<std::string> selectedFiles;  // file names to check; all when empty

int checkAll(void* directory) {
    initStackGuard(__builtin_frame_address(0), startupState.runningStackBytes);
    fs::path cases = fs::absolute(static_cast<const char*>(directory));
    fs::path scratch = fs::temp_directory_path() / ("quorvel-leak-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    fs::current_path(scratch);
    if (!freopen("/dev/null", "r", stdin)) return 2;
    report = fdopen(dup(2), "w");
    if (!initialise()) return 2;
    FILE* nowhere = fopen("/dev/null", "w");
    baseState.errorStream = nowhere;
    if (!freopen("/dev/null", "w", stdout)) return 2;
    writerState.outputStream = stdout;

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(cases))
        if (e.path().extension() == ".qvt" &&
            (selectedFiles.empty() || std::find(selectedFiles.begin(), selectedFiles.end(),
                                                e.path().filename().string()) != selectedFiles.end()))
            files.push_back(e.path());
    std::sort(files.begin(), files.end());

    int checked = 0, drifting = 0;
    for (const fs::path& f : files) {
        for (const Case& c : readCases(f)) {
            if (!runnable(c)) continue;
            if (getenv("LEAK_CHECK_VERBOSE"))
                fprintf(report, "%s / %s\n", f.filename().c_str(), c.name.c_str()), fflush(report);
            writeFiles(c);
            freshVariables();
            const std::string& program = c.sections.at("arg");
            std::string name = f.filename().string() + " / " + c.name;
            runOnce(program, name);  // creates the variables and files it uses
            long settled = runOnce(program, name);
            long last = settled;
            for (int k = 0; k < 3; ++k) last = runOnce(program, name);
            ++checked;
            if (last != settled) {
                ++drifting;
                fprintf(report, "%s / %s: liveBlocks drifts by %ld per run\n", f.filename().c_str(),
                        c.name.c_str(), (last - settled) / 3);
            }
        }
    }
    fprintf(report, "%d programs checked, %d drifting, %d recounts disagreeing\n", checked, drifting,
            recountFaults);
    fflush(report);
    fs::current_path(cases);
    fs::remove_all(scratch);
    return drifting || recountFaults ? 1 : 0;
}

}  // namespace

// The interpreter's own large stack and stack guard, as in the program.
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: leak_check CASES_DIRECTORY [CASE_FILE ...]\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) selectedFiles.push_back(argv[i]);
    return runOnLargeStack(INTERPRETER_STACK_BYTES, checkAll, argv[1]);
}
