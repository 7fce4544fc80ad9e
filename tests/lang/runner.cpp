// Language-case runner: reads every *.qvt case file in a directory, registers
// one GoogleTest test per case, and runs the interpreter once per case in a
// fresh scratch directory with the case's program as its only argument. The
// run's standard output, standard error, exit status and any files named in
// `after` sections are compared byte for byte with the case.
//
// The case-file format is described in tests/lang/README.md.
//
// Usage: lang_tests [gtest flags] <interpreter binary> <cases directory>
//
// The same binary also tests itself (suites RunnerParser, RunnerReport and
// RunnerExecution): for the execution tests it starts itself as a stand-in
// interpreter, selected by an argument that begins with kChildRolePrefix.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ===========================================================================
// Case records
// ===========================================================================

struct NamedText {
    // Path relative to the scratch directory. The parser refuses names that isSafeRelativePath
    // turns down, so joining it to the directory neither climbs out through '..' nor replaces the
    // directory by an absolute path.
    std::string name;
    std::string content;
};

// Expected standard output or standard error; `checked` is false for `any`.
struct OutputExpectation {
    // With the defaults, a case that omits the section expects the stream to be empty; it does not
    // mean that the stream is ignored.
    bool checked = true;
    std::string text;
};

// One parsed case. The initial values are what a case gets when it leaves a section out: no input,
// empty output on both streams, status 0, 20 seconds and the inherited open-file limit. In a file
// that parsed without errors exactly one of arg and args is set, and noArgument matters only
// together with arg.
struct Case {
    std::string name;
    int line = 0;  // line of the === header, for failure locations
    std::optional<std::string> arg;
    std::optional<std::string> input;  // stdin; /dev/null when absent
    std::vector<NamedText> files;      // written before the run
    OutputExpectation out;
    OutputExpectation err;
    int status = 0;                // 0..255, as the parent sees it
    std::vector<NamedText> after;  // expected file contents after the run
    double timeoutSeconds = 20.0;
    std::optional<long> fileLimit;                 // RLIMIT_NOFILE in the child
    std::vector<std::string> masks;                // regexes blanked out of both outputs
    bool noArgument = false;                       // `--- arg none`: started without an argument
    std::vector<std::string> needs;                // `--- needs`: features the build must have
    std::optional<std::vector<std::string>> args;  // `--- args`: one argument a line, instead of `arg`
    std::vector<std::string> env;                  // NAME=value added to the inherited environment
};

// Result of parsing one file. Cases are collected even when there are errors, but registerCases
// runs none of them unless errors is empty, so a half-understood case does not reach the
// interpreter.
struct CaseFile {
    std::vector<Case> cases;
    std::vector<std::string> errors;  // "line N: message"
};

// ===========================================================================
// Case-file parser
// ===========================================================================

constexpr std::string_view kCaseHeader = "=== ";
// Both prefixes end in a blank, so a content line such as '---' or '===x' is plain text and needs
// no backslash.
constexpr std::string_view kSectionHeader = "--- ";

// A new kind needs a row in kSections, which maps the word to it, and a branch in storeSection,
// which moves the collected content into the Case.
enum class SectionKind {
    Arg,
    Args,
    Env,
    Stdin,
    File,
    Stdout,
    Stderr,
    Status,
    After,
    Timeout,
    Nofile,
    Mask,
    Needs
};

// What follows the section word on its header line. A number may stand there
// or be the section's content.
enum class HeaderArgument { None, FileName, OptionalAny, OptionalNone, OptionalNumber };

// One row of the section table: the word after '--- ', the field it fills, and what may follow the
// word on the header line. The argument kind also decides repetition: FileName sections are told
// apart by their file name as well as by their word.
struct SectionSpec {
    std::string_view word;
    SectionKind kind;
    HeaderArgument argument;
};

// findSection returns the first row whose word matches, so each word must stand here once. The
// parser keeps a pointer to a row while a section is open, which works because the table lives as
// long as the program.
constexpr SectionSpec kSections[] = {
    {"arg", SectionKind::Arg, HeaderArgument::OptionalNone},
    {"args", SectionKind::Args, HeaderArgument::None},
    {"env", SectionKind::Env, HeaderArgument::None},
    {"stdin", SectionKind::Stdin, HeaderArgument::None},
    {"file", SectionKind::File, HeaderArgument::FileName},
    {"stdout", SectionKind::Stdout, HeaderArgument::OptionalAny},
    {"stderr", SectionKind::Stderr, HeaderArgument::OptionalAny},
    {"status", SectionKind::Status, HeaderArgument::OptionalNumber},
    {"after", SectionKind::After, HeaderArgument::FileName},
    {"timeout", SectionKind::Timeout, HeaderArgument::OptionalNumber},
    {"nofile", SectionKind::Nofile, HeaderArgument::OptionalNumber},
    {"mask", SectionKind::Mask, HeaderArgument::None},
    {"needs", SectionKind::Needs, HeaderArgument::None},
};

// The word must match exactly, including letter case. A null result is the caller's to report;
// startSection turns it into an 'unknown section' error.
const SectionSpec* findSection(std::string_view word) {
    for (const SectionSpec& spec : kSections)
        if (spec.word == word) return &spec;
    return nullptr;
}

// Returns a view into the argument, so it lives no longer than the text it was cut from. Since
// '\r' counts as space, a header line that ends in CRLF still parses; content lines are not passed
// through here when they are stored.
std::string_view trimSpaces(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// Splits on '\n'. The newline that ends the file's last line does not start
// another (empty) line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Worked through: "a\n" gives one line, "a\n\n" gives "a" and an empty line, and an empty text
    // gives none. The views point into the argument.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A content line made of one or more backslashes followed by a header
// prefix loses its first backslash; every other line is literal.
std::string_view unescapeContentLine(std::string_view line) {
    // Position 0 means there is no leading backslash; npos means the line is empty or consists of
    // backslashes alone. Both are literal. '\--- x' becomes '--- x', '\\=== x' becomes '\=== x',
    // and '\x' stays as it is because no header prefix follows.
    size_t afterSlashes = line.find_first_not_of('\\');
    if (afterSlashes == 0 || afterSlashes == std::string_view::npos) return line;
    std::string_view rest = line.substr(afterSlashes);
    if (rest.starts_with(kCaseHeader) || rest.starts_with(kSectionHeader)) return line.substr(1);
    return line;
}

// Turns a case or file name into a GoogleTest name: letters and digits are
// kept, every other run of bytes becomes one '_'.
std::string sanitiseName(std::string_view name) {
    std::string result;
    for (char ch : name) {
        // ASCII ranges are spelled out, so the result does not depend on the locale. An underscore
        // is not plain either and joins the run around it: "put$(1+2) prints 3" becomes
        // "put_1_2_prints_3".
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (plain)
            result += ch;
        else if (!result.empty() && result.back() != '_')
            result += '_';
    }
    while (!result.empty() && result.back() == '_') result.pop_back();
    // A name without a letter or digit still needs a usable test name. Two such names in one file
    // both become "case", and finishCase reports the second as a repeat.
    return result.empty() ? std::string("case") : result;
}

// Accepts names that stay below the directory they are joined to. Whole path components are
// compared, so "a..b" passes while "../f" and "d/../f" do not. A NUL byte is refused because it
// would cut the name short once it is handed on as a C string.
bool isSafeRelativePath(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    fs::path path{std::string(name)};
    if (path.is_absolute()) return false;
    for (const fs::path& part : path)
        if (part == "..") return false;
    return true;
}

// Surrounding blanks are allowed, but the rest must be the number and nothing else: for "12x"
// from_chars stops before the end and the result is false. Text that is no number or does not fit
// the type fails too and leaves value as it was. A leading '+' is not accepted.
template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    text = trimSpaces(text);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [stop, code] = std::from_chars(text.data(), end, value);
    return code == std::errc() && stop == end;
}

// Line-driven parser with two levels of state: current_ is the open case and section_ the open
// section, each empty when there is none. A header line first closes what is open at its level,
// and only closing stores anything. Errors are collected instead of ending the parse, so one pass
// can report several. An instance serves for one parse, which moves result_ out.
class CaseFileParser {
public:
    CaseFile parse(std::string_view text) {
        std::vector<std::string_view> lines = splitLines(text);
        for (size_t index = 0; index < lines.size(); ++index) {
            int lineNumber = static_cast<int>(index) + 1;
            std::string_view line = lines[index];
            // Header prefixes are tested before the open section gets the line, so content that
            // looks like a header must be escaped with a backslash.
            if (line.starts_with(kCaseHeader)) {
                finishCase();
                startCase(trimSpaces(line.substr(kCaseHeader.size())), lineNumber);
            } else if (line.starts_with(kSectionHeader)) {
                finishSection();
                startSection(line.substr(kSectionHeader.size()), lineNumber);
            } else if (section_) {
                // The newline goes between lines, not after them, so the last line's own newline
                // is dropped. The single line "3" gives "3"; "hello" followed by an empty line
                // gives "hello\n", which is how a case expects output that ends in a newline.
                if (sectionHasContent_) content_ += '\n';
                content_ += unescapeContentLine(line);
                sectionHasContent_ = true;
            } else if (!trimSpaces(line).empty() && !line.starts_with('#')) {
                error(lineNumber, "text outside a section (comments start with '#')");
            }
        }
        // The end of the text closes the last case just as another case header would.
        finishCase();
        return std::move(result_);
    }

private:
    void error(int line, std::string message) {
        result_.errors.push_back("line " + std::to_string(line) + ": " + std::move(message));
    }

    void startCase(std::string_view name, int line) {
        // A case without a name is still opened after the error. Otherwise each of its sections
        // would be reported as standing before the first case header.
        if (name.empty()) error(line, "case without a name");
        current_ = Case{};
        current_->name = std::string(name);
        current_->line = line;
        seen_.clear();
    }

    void finishCase() {
        // This must come before the checks below: the last section is still open, and until it is
        // stored into current_ a case whose only section is 'arg' would seem to have none.
        finishSection();
        if (!current_) return;
        Case& done = *current_;
        if (!done.arg && !done.args) error(done.line, "case '" + done.name + "' has no '--- arg' section");
        if (done.arg && done.args) error(done.line, "case '" + done.name + "' has both 'arg' and 'args'");
        std::string testName = sanitiseName(done.name);
        // Uniqueness is judged on the sanitised name because that is what GoogleTest receives: 'a
        // b' and 'a-b' both become a_b and clash.
        if (!testNames_.insert(testName).second)
            error(done.line,
                  "case name '" + done.name + "' repeats an earlier one (test name " + testName + ")");
        result_.cases.push_back(std::move(done));
        current_.reset();
    }

    // Opens a section if its header is acceptable. Every early return leaves section_ null, since
    // the caller has just closed the previous section, so non-blank lines under a rejected header
    // are reported in turn as text outside a section unless they begin with '#'.
    void startSection(std::string_view header, int line) {
        if (!current_) {
            error(line, "section before the first '=== ' case header");
            return;
        }
        header = trimSpaces(header);
        size_t wordEnd = header.find_first_of(" \t");
        std::string_view word = header.substr(0, wordEnd);
        std::string_view argument =
            wordEnd == std::string_view::npos ? std::string_view{} : trimSpaces(header.substr(wordEnd));
        const SectionSpec* spec = findSection(word);
        if (!spec) {
            error(line, "unknown section '" + std::string(word) + "'");
            return;
        }
        if (!headerArgumentFits(*spec, argument, line)) return;
        // From here on content lines are collected. Whether the section repeats an earlier one,
        // and whether its content is valid, is decided only when it is closed; sectionLine_ keeps
        // the header's line for those later errors.
        section_ = spec;
        sectionArgument_ = std::string(argument);
        sectionLine_ = line;
        content_.clear();
        sectionHasContent_ = false;
    }

    // Records the error itself when it returns false, so the caller only has to give up. A number
    // is let through unexamined, because it may equally stand in the content, which has not been
    // read yet.
    bool headerArgumentFits(const SectionSpec& spec, std::string_view argument, int line) {
        std::string word(spec.word);
        switch (spec.argument) {
        case HeaderArgument::None:
            if (argument.empty()) return true;
            error(line, "section '" + word + "' takes nothing after its name");
            return false;
        case HeaderArgument::OptionalNone:
            if (argument.empty() || argument == "none") return true;
            error(line, "section '" + word + "' takes only the word 'none' after its name");
            return false;
        case HeaderArgument::OptionalAny:
            if (argument.empty() || argument == "any") return true;
            error(line, "section '" + word + "' takes only the word 'any' after its name");
            return false;
        case HeaderArgument::FileName:
            if (isSafeRelativePath(argument)) return true;
            error(line, "section '" + word + "' needs a relative file name without '..'");
            return false;
        case HeaderArgument::OptionalNumber: return true;  // checked with the content
        }
        return false;
    }

    // The number of a status, timeout or nofile section, from its header
    // line or from its content.
    std::string_view numberText() {
        // The view returned points into content_ or sectionArgument_, so it must be used before
        // either changes. When both hold text, the error is recorded and the header's number is
        // the one returned.
        if (sectionArgument_.empty()) return content_;
        if (!trimSpaces(content_).empty())
            error(sectionLine_, "give the number after the section name or as its content, not both");
        return sectionArgument_;
    }

    // Sections other than file and after may appear once per case; those two
    // may repeat but not for the same file name.
    bool firstOfItsKind(const SectionSpec& spec, int line) {
        // The key is the word alone, or word and file name: 'file a.txt' and 'after a.txt' can
        // stand together, two 'file f' cannot. A repeat is not stored, so the first section's
        // content stays.
        std::string key(spec.word);
        if (spec.argument == HeaderArgument::FileName) key += " " + sectionArgument_;
        if (seen_.insert(key).second) return true;
        error(line, "repeated section '" + key + "'");
        return false;
    }

    void finishSection() {
        if (!section_) return;
        const SectionSpec* spec = section_;
        // Cleared before storing, so that closing again does nothing. That happens when a section
        // header is rejected and the next case header then calls finishSection through finishCase.
        section_ = nullptr;
        if (firstOfItsKind(*spec, sectionLine_)) storeSection(*spec);
    }

    // Moves the collected content into the field that belongs to the section's kind. Bad content
    // is recorded as an error at the header's line, and some branches still fill the field; that
    // has no effect on a run, since a file with errors has none of its cases registered.
    void storeSection(const SectionSpec& spec) {
        Case& target = *current_;
        switch (spec.kind) {
        case SectionKind::Arg:
            // The program is passed as a C string in argv, where a NUL byte would end it early.
            if (content_.find('\0') != std::string::npos)
                error(sectionLine_, "the program text cannot contain a NUL byte");
            target.arg = content_;
            target.noArgument = sectionArgument_ == "none";
            if (target.noArgument && !content_.empty())
                error(sectionLine_, "an 'arg none' section has no content");
            break;
        case SectionKind::Args: {
            if (content_.find('\0') != std::string::npos)
                error(sectionLine_, "the arguments cannot contain a NUL byte");
            // Every line is an argument, an empty one too, except the empty
            // lines at the end (those between cases).
            std::vector<std::string> args;
            for (std::string_view line : splitLines(content_)) args.emplace_back(line);
            while (!args.empty() && args.back().empty()) args.pop_back();
            target.args = std::move(args);
            break;
        }
        case SectionKind::Env:
            for (std::string_view line : splitLines(content_)) {
                if (line.empty()) continue;
                size_t equals = line.find('=');
                // The name must not be empty, and only the first '=' separates: 'QV_X=1=2' sets
                // QV_X to '1=2'. Empty lines were skipped above, so a blank line before the next
                // case does no harm.
                if (equals == 0 || equals == std::string_view::npos ||
                    line.find('\0') != std::string_view::npos)
                    error(sectionLine_, "env lines are NAME=value");
                else
                    target.env.emplace_back(line);
            }
            break;
        // An empty section still sets the optional, so the child gets a pipe that ends at once;
        // without the section it reads /dev/null.
        case SectionKind::Stdin: target.input = content_; break;
        case SectionKind::File: target.files.push_back({sectionArgument_, content_}); break;
        case SectionKind::After: target.after.push_back({sectionArgument_, content_}); break;
        case SectionKind::Stdout:
        case SectionKind::Stderr: {
            OutputExpectation& expect = spec.kind == SectionKind::Stdout ? target.out : target.err;
            expect.checked = sectionArgument_ != "any";
            expect.text = expect.checked ? content_ : std::string();
            // Blank lines are tolerated because the empty line that separates two cases also
            // belongs to the section's content.
            if (!expect.checked && !trimSpaces(content_).empty())
                error(sectionLine_, "an 'any' section has no content");
            break;
        }
        case SectionKind::Status: {
            int status = 0;
            if (!parseNumber(numberText(), status) || status < -128 || status > 255)
                error(sectionLine_, "status must be a whole number from -128 to 255");
            // A parent sees only the low eight bits of an exit status, so negative values are
            // moved to what will be observed: -1 becomes 255 and -128 becomes 128.
            target.status = status < 0 ? status + 256 : status;
            break;
        }
        case SectionKind::Timeout: {
            double seconds = 0;
            // Written as a negation so that NaN, which from_chars can read, is refused as well;
            // the upper bound also keeps out infinity.
            if (!parseNumber(numberText(), seconds) || !(seconds > 0) || seconds > 3600)
                error(sectionLine_, "timeout must be a number of seconds above 0 and at most 3600");
            else
                target.timeoutSeconds = seconds;
            break;
        }
        case SectionKind::Mask: {
            std::istringstream lines(content_);
            for (std::string l; std::getline(lines, l);) {
                if (l.empty()) continue;
                try {
                    // Compiled only to find a bad pattern while the file is being read, where the
                    // error can name the section's line. The pattern is kept as text and compiled
                    // again when outputs are compared. Without the catch, regex_error would leave
                    // the parser and end the runner.
                    std::regex check(l);
                } catch (const std::regex_error&) {
                    error(sectionLine_, "mask is not a valid regular expression: " + l);
                    continue;
                }
                target.masks.push_back(l);
            }
            break;
        }
        case SectionKind::Needs: {
            std::istringstream words(content_);
            for (std::string w; words >> w;) target.needs.push_back(w);
            if (target.needs.empty()) error(sectionLine_, "needs names no feature");
            break;
        }
        case SectionKind::Nofile: {
            long limit = 0;
            if (!parseNumber(numberText(), limit) || limit < 1)
                error(sectionLine_, "nofile must be a whole number above 0");
            else
                target.fileLimit = limit;
            break;
        }
        }
    }

    CaseFile result_;
    std::optional<Case> current_;
    std::set<std::string> seen_;       // sections already given in this case
    std::set<std::string> testNames_;  // sanitised case names in this file
    // Points to a row of kSections while a section is open and is null otherwise; the fields below
    // describe that open section.
    const SectionSpec* section_ = nullptr;
    std::string sectionArgument_;
    int sectionLine_ = 0;
    std::string content_;
    bool sectionHasContent_ = false;  // distinguishes "" from one empty line
};

CaseFile parseCaseFile(std::string_view text) { return CaseFileParser().parse(text); }

// ===========================================================================
// Running one case
// ===========================================================================

constexpr size_t kOutputLimit = 64u << 20;  // per stream; beyond it the run is stopped
// An argument that begins with this makes main play a role instead of running tests. The rest of
// the argument is the role, so a sample case selects one simply through its 'arg' section, for
// example '@runner-child:status 7'.
constexpr std::string_view kChildRolePrefix = "@runner-child:";

// What one run produced. While started is false only problem says anything about the run; a run
// that did start can have a problem too, such as too much output. signalNumber counts only when
// signalled is true, and exitStatus only when it is false. On a timeout out and err hold what had
// been read by then.
struct RunOutcome {
    std::string problem;   // why the run could not be carried out as asked
    bool started = false;  // the interpreter was executed
    bool timedOut = false;
    bool signalled = false;
    int signalNumber = 0;
    int exitStatus = 0;
    std::string out;
    std::string err;
    std::vector<std::optional<std::string>> afterContents;  // parallel to Case::after
    std::string scratchPath;                                // removed by the time it is returned
};

// Resetting the variable to -1 makes a second call harmless, so cleanup code can run over a set of
// descriptors of which some are already closed.
void closeDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Reads errno at the time of the call, so build the message before any cleanup that may change
// errno; runChild does this before it closes its pipes.
std::string errnoText(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::string makeScratchDirectory(std::string& problem) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = (base && *base) ? base : "/tmp";
    pattern += "/quorvel-case-XXXXXX";
    // mkdtemp replaces the X's in place and needs a writable, terminated buffer. The pattern
    // itself stays unchanged for the error message.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        problem = errnoText("cannot create a scratch directory from " + pattern);
        return {};
    }
    return buffer.data();
}

bool writeWholeFile(const fs::path& path, const std::string& content, std::string& problem) {
    std::error_code code;
    // The error code is not looked at here: if the parent directory could not be made, opening the
    // file fails and the check at the end reports it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), code);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the check brings buffered data out, so a write that fails only when flushed,
    // as on a full disk, is reported too.
    stream.close();
    if (stream) return true;
    problem = "cannot write case file " + path.string();
    return false;
}

// No value means that the file could not be opened, which describeMismatches reports as missing;
// an empty file gives an empty string. Binary mode keeps the bytes as they are for the comparison.
std::optional<std::string> readWholeFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

// What the child reports through its close-on-exec pipe when it cannot get
// as far as running the program.
enum ChildStep : int { STEP_CHDIR, STEP_STDIN, STEP_REDIRECT, STEP_LIMIT, STEP_EXEC };
// Indexed by ChildStep, so the order must match the enumerators. A step added at the end of the
// enum also has to become the upper bound of the clamp in runChild.
constexpr const char* kChildStepNames[] = {
    "cannot enter the scratch directory",   "cannot open /dev/null for stdin",
    "cannot redirect the standard streams", "cannot set the open-file limit",
    "cannot execute the interpreter",
};

// Sent through the report pipe as raw bytes. Both ends are the same program, so the layout agrees,
// and the record is far below the size up to which a pipe write is atomic, so the parent reads the
// whole of it or nothing.
struct ChildFailure {
    int step;
    int error;
};

// Everything the child needs, prepared before fork as plain pointers and descriptors, because
// allocating memory between fork and exec is not async-signal-safe. The strings belong to
// runChild, which still holds them when it forks.
struct ChildPlan {
    const char* directory;
    char* const* argv;
    char* const* envp;
    int inRead;  // -1: use /dev/null
    int outWrite;
    int errWrite;
    int reportWrite;
    std::optional<long> fileLimit;
};

[[noreturn]] void failChild(int reportFd, ChildStep step) {
    // errno is saved first, before the write below can change it.
    ChildFailure failure{step, errno};
    ssize_t ignored = write(reportFd, &failure, sizeof failure);
    (void)ignored;
    // _exit rather than exit: exit would flush the stdio buffers copied from the runner, printing
    // its pending output twice, and run its exit handlers.
    _exit(127);
}

// Puts `from` on descriptor `to` without the close-on-exec flag.
bool placeDescriptor(int from, int to) {
    // dup2 on two equal descriptors does nothing and would leave close-on-exec set, so the stream
    // would vanish at exec; the flag is cleared directly instead. For different descriptors dup2
    // makes a copy without the flag.
    if (from == to) return fcntl(to, F_SETFD, 0) == 0;
    return dup2(from, to) == to;
}

// Runs in the forked child: only async-signal-safe calls from here to exec.
[[noreturn]] void becomeChild(const ChildPlan& plan) {
    setpgid(0, 0);  // own process group, so a timeout kills whatever it started
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaultAction, nullptr);  // the runner ignores it; exec would keep that
    if (chdir(plan.directory) != 0) failChild(plan.reportWrite, STEP_CHDIR);
    int in = plan.inRead;
    if (in < 0 && (in = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) failChild(plan.reportWrite, STEP_STDIN);
    // Only descriptors 0 to 2 lose the close-on-exec flag here. The original pipe ends keep it and
    // disappear at exec, the report pipe among them, and that closing is what tells the parent
    // that exec succeeded.
    if (!placeDescriptor(in, 0) || !placeDescriptor(plan.outWrite, 1) || !placeDescriptor(plan.errWrite, 2))
        failChild(plan.reportWrite, STEP_REDIRECT);
    if (plan.fileLimit) {
        struct rlimit limit {};
        // Set only after the streams are in place: with a limit of 1, dup2 onto descriptor 1 would
        // already fail. The report pipe stays usable since it is open by now. Lowering the hard
        // limit as well keeps an unprivileged program from raising its own limit again.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(*plan.fileLimit);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) failChild(plan.reportWrite, STEP_LIMIT);
    }
    // Returns only on failure, so the next line needs no condition. The path is used as given,
    // without a search through PATH.
    execve(plan.argv[0], plan.argv, plan.envp);
    failChild(plan.reportWrite, STEP_EXEC);
}

// The parent's ends of the child's pipes; -1 once closed.
struct ParentEnds {
    int inWrite = -1;
    int outRead = -1;
    int errRead = -1;
    void closeAll() {
        closeDescriptor(inWrite);
        closeDescriptor(outRead);
        closeDescriptor(errRead);
    }
};

void killGroup(pid_t pid) {
    // A negative number addresses the whole process group, which the child leads after setpgid(0,
    // 0).
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // in case the child had not yet made its own group
}

void waitForExit(pid_t pid, int& status) {
    // Repeats the wait when a signal interrupts it; otherwise the child could stay unreaped and
    // status unset.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool reapedNow(pid_t pid, int& status) {
    pid_t done;
    // With WNOHANG waitpid returns 0 while the child still runs, so the function is then false and
    // status must not be used.
    while ((done = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return done == pid;
}

// Reads what is available; closes fd at end of file or on error. Returns
// false when the captured text would grow beyond kOutputLimit.
bool drainReadable(int& fd, std::string& sink) {
    char buffer[65536];
    while (fd >= 0) {
        // The descriptor must be non-blocking: the loop goes on until read reports that nothing is
        // left, and a blocking read would hold up the other streams and the deadline.
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count > 0) {
            // The piece that would cross the limit is not stored, so the captured text stays
            // within kOutputLimit.
            if (sink.size() + static_cast<size_t>(count) > kOutputLimit) return false;
            sink.append(buffer, static_cast<size_t>(count));
        } else if (count == 0) {
            closeDescriptor(fd);
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK) closeDescriptor(fd);
            break;
        }
    }
    return true;
}

// Writes as much of the input as the pipe takes; closes fd when all is
// written or the child has stopped reading.
void feedInput(int& fd, const std::string& input, size_t& written) {
    // Depends on a non-blocking descriptor and on SIGPIPE being ignored by main. When the child
    // has closed its input, write then fails with EPIPE and the last branch closes the pipe,
    // instead of the signal ending the runner.
    while (fd >= 0 && written < input.size()) {
        ssize_t count = write(fd, input.data() + written, std::min<size_t>(input.size() - written, 65536));
        if (count > 0)
            written += static_cast<size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        else
            closeDescriptor(fd);
    }
    // Closing is what gives the child its end of file; without it a program that reads to the end
    // would wait until the timeout. An empty input arrives here directly. When there is no pipe,
    // fd is -1 and nothing happens.
    if (written >= input.size()) closeDescriptor(fd);
}

void makeNonBlocking(int fd) {
    // Other flags are kept. The two ends of a pipe have separate status flags, so the child's own
    // end still blocks as a program expects.
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Feeds stdin and collects both outputs at once, so that no pipe can fill up
// and stall the child, until the child has exited and its outputs are
// closed, or the deadline has passed.
void superviseChild(pid_t pid, ParentEnds& ends, const std::string& input, double timeoutSeconds,
                    RunOutcome& outcome) {
    using Clock = std::chrono::steady_clock;
    // runChild calls this only after exec has succeeded, so preparing the run does not use up the
    // case's time. The steady clock is unaffected by changes to the system time.
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeoutSeconds));
    outcome.started = true;
    makeNonBlocking(ends.inWrite);
    makeNonBlocking(ends.outRead);
    makeNonBlocking(ends.errRead);
    size_t written = 0;
    int status = 0;
    bool reaped = false;
    for (;;) {
        if (!reaped && reapedNow(pid, status)) {
            reaped = true;
            killGroup(pid);  // leftovers it started must not hold the pipes open
            closeDescriptor(ends.inWrite);
        }
        // The exit alone is not enough: text may still be waiting in the pipes, so reading goes on
        // until both outputs have reached end of file.
        if (reaped && ends.outRead < 0 && ends.errRead < 0) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The time left is cut to whole milliseconds, so less than one millisecond counts as
        // passed.
        if (left <= 0) {
            if (reaped) {
                outcome.problem = "its output stayed open after it exited (a process it started escaped)";
            } else {
                outcome.timedOut = true;
                killGroup(pid);
                // The kill cannot be ignored by the child, so this wait ends soon. Marking it
                // reaped keeps the code after the loop from waiting a second time.
                waitForExit(pid, status);
                reaped = true;
            }
            break;
        }
        pollfd watched[3];
        nfds_t count = 0;
        if (ends.inWrite >= 0) watched[count++] = {ends.inWrite, POLLOUT, 0};
        if (ends.outRead >= 0) watched[count++] = {ends.outRead, POLLIN, 0};
        if (ends.errRead >= 0) watched[count++] = {ends.errRead, POLLIN, 0};
        // With the pipes closed only the exit is left to notice: poll briefly.
        int waitMs = static_cast<int>(std::min<long long>(left, count == 0 ? 2 : 50));
        // The wait is at most 50 ms because a child's exit need not wake poll: a process it left
        // behind can hold the outputs open. With no descriptors the call serves as a 2 ms sleep.
        if (poll(count ? watched : nullptr, count, waitMs) < 0 && errno != EINTR) {
            outcome.problem = errnoText("poll");
            break;
        }
        // The events poll returned are not examined. Each helper simply tries its descriptor and
        // returns when it would block, and hang-ups and errors are dealt with in the same way.
        feedInput(ends.inWrite, input, written);
        if (!drainReadable(ends.outRead, outcome.out) || !drainReadable(ends.errRead, outcome.err)) {
            outcome.problem = "it wrote more than " + std::to_string(kOutputLimit >> 20) +
                              " MiB to one stream and was killed";
            break;
        }
    }
    // Reached with the child unreaped when poll failed or when a stream passed the limit; it is
    // killed and reaped here so that it does not outlive its case.
    if (!reaped) {
        killGroup(pid);
        waitForExit(pid, status);
    }
    ends.closeAll();
    if (WIFSIGNALED(status)) {
        outcome.signalled = true;
        outcome.signalNumber = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    }
}

void runChild(const Case& c, const std::string& binary, const std::string& directory, RunOutcome& outcome) {
    // -1 marks an end that is not open, so closePipes can be called at any stage, including after
    // only some of the pipes were made.
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, reportPipe[2] = {-1, -1};
    auto closePipes = [&] {
        for (int* pipeEnds : {inPipe, outPipe, errPipe, reportPipe}) {
            closeDescriptor(pipeEnds[0]);
            closeDescriptor(pipeEnds[1]);
        }
    };
    if ((c.input && pipe2(inPipe, O_CLOEXEC) != 0) || pipe2(outPipe, O_CLOEXEC) != 0 ||
        pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(reportPipe, O_CLOEXEC) != 0) {
        outcome.problem = errnoText("pipe");
        closePipes();
        return;
    }
    std::string program = c.arg.value_or("");
    // program and args own the characters that argv points to, so they must stay unchanged until
    // the fork. For the plain 'arg' form argv is the binary, the program text and the closing
    // null; for 'arg none' it is the binary alone.
    std::vector<std::string> args = c.args.value_or(std::vector<std::string>{});
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    if (c.args)
        for (std::string& a : args) argv.push_back(a.data());
    else if (!c.noArgument)
        argv.push_back(program.data());
    argv.push_back(nullptr);
    // The runner's environment, with the case's variables added or replaced.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        // The name is the part before the first '='. An inherited entry with the same name as one
        // of the case's is left out, so the program does not meet two values for it.
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(c.env.begin(), c.env.end(), [&](const std::string& mine) {
            return std::string_view(mine).substr(0, mine.find('=')) == name;
        });
        if (!replaced) environment.emplace_back(entry);
    }
    environment.insert(environment.end(), c.env.begin(), c.env.end());
    std::vector<char*> envp;
    // The pointers are taken only once the list is complete: growing the vector would move the
    // strings and leave earlier pointers dangling.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    ChildPlan plan{directory.c_str(), argv.data(), envp.data(),   inPipe[0],
                   outPipe[1],        errPipe[1],  reportPipe[1], c.fileLimit};
    pid_t pid = fork();
    if (pid < 0) {
        outcome.problem = errnoText("fork");
        closePipes();
        return;
    }
    if (pid == 0) becomeChild(plan);
    // Parent and child both set the group, so it exists whichever runs first. If the child has
    // already reached exec this call fails, which does not matter because the child has then made
    // its group itself.
    setpgid(pid, pid);
    closeDescriptor(inPipe[0]);
    // The parent must give up its copies of the write ends: while it held one, reading that output
    // would not reach end of file even after the child had gone.
    closeDescriptor(outPipe[1]);
    closeDescriptor(errPipe[1]);
    // For the same reason this has to come before the read below, which would otherwise wait
    // forever after a successful exec.
    closeDescriptor(reportPipe[1]);

    // The report pipe closes on a successful exec; otherwise it says why not.
    ChildFailure failure{};
    ssize_t got;
    // Blocks until the child has either executed the program, which gives 0 bytes, or sent a
    // ChildFailure.
    while ((got = read(reportPipe[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    closeDescriptor(reportPipe[0]);
    ParentEnds ends{inPipe[1], outPipe[0], errPipe[0]};
    // A full record means the program was not run. The child is on its way to _exit, so it is only
    // reaped; started stays false, and the problem text is then all the report contains.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        waitForExit(pid, status);
        ends.closeAll();
        int step = std::clamp(failure.step, 0, static_cast<int>(STEP_EXEC));
        outcome.problem =
            std::string(kChildStepNames[step]) + " (" + binary + "): " + std::strerror(failure.error);
        return;
    }
    superviseChild(pid, ends, c.input.value_or(""), c.timeoutSeconds, outcome);
}

// Prepares the scratch directory, runs the case's program there, collects
// the files the case wants to see afterwards, and removes the directory.
RunOutcome runCase(const Case& c, const std::string& binary) {
    RunOutcome outcome;
    std::string directory = makeScratchDirectory(outcome.problem);
    if (directory.empty()) return outcome;
    outcome.scratchPath = directory;
    // If a file cannot be written the program is not started, since a run without its files would
    // only give misleading differences. The remaining files are still tried, and the directory is
    // removed either way.
    bool ready = true;
    for (const NamedText& file : c.files)
        if (!writeWholeFile(fs::path(directory) / file.name, file.content, outcome.problem)) ready = false;
    if (ready) {
        runChild(c, binary, directory, outcome);
        // One entry for each 'after' section, in the same order, because describeMismatches pairs
        // them by index. They must be read before the directory is removed below.
        for (const NamedText& file : c.after)
            outcome.afterContents.push_back(readWholeFile(fs::path(directory) / file.name));
    }
    std::error_code code;
    fs::remove_all(directory, code);
    // A failed removal is reported only when nothing else went wrong, so it does not cover up the
    // first cause.
    if (code && outcome.problem.empty())
        outcome.problem = "cannot remove the scratch directory " + directory + ": " + code.message();
    return outcome;
}

// ===========================================================================
// Failure reports
// ===========================================================================

// Quotes a text with every control byte, backslash, quote and byte above 126
// written as an escape, so that no difference stays invisible.
std::string visibleText(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string result = "\"";
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\n': result += "\\n"; break;
        case '\t': result += "\\t"; break;
        case '\r': result += "\\r"; break;
        case '\\': result += "\\\\"; break;
        case '"': result += "\\\""; break;
        default:
            // The byte is taken as unsigned, since a negative char would give a wrong index into
            // kHex. For 0xe9 the high half 14 gives 'e' and the low half 9 gives '9', so '\xe9' is
            // written.
            if (byte < 0x20 || byte > 0x7e) {
                result += "\\x";
                result += kHex[byte >> 4];
                result += kHex[byte & 15];
            } else {
                result += ch;
            }
        }
    }
    return result + "\"";
}

// Lines with their newline kept, so a missing final newline shows.
std::vector<std::string_view> linesWithNewlines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The end of a line lies just after its newline, or at the end of the text when there is
        // none. So "3" and "3\n" are different lines and show up as a difference.
        size_t stop = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

// The text is a view into one of the two compared strings, so a diff must not outlive them.
struct DiffLine {
    char tag;  // ' ' common, '-' expected only, '+' actual only
    std::string_view text;
};

// Line diff by longest common subsequence on the part between the common
// head and tail; a middle too large for the table is shown as all removed,
// then all added.
std::vector<DiffLine> diffLines(std::string_view expected, std::string_view actual) {
    std::vector<std::string_view> a = linesWithNewlines(expected), b = linesWithNewlines(actual);
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    // Both bounds subtract head so that the tail cannot count the same lines again. For "x\n"
    // against "x\nx\n" the head is 1, nothing of the expected side is left, the tail is 0 and
    // exactly one line is shown as added.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    std::vector<DiffLine> diff;
    for (size_t i = 0; i < head; ++i) diff.push_back({' ', a[i]});
    size_t n = a.size() - head - tail, m = b.size() - head - tail;
    // A middle of 2000 by 2000 lines is the largest square that still gets a table, of 2001 by
    // 2001 entries. The extra row and column hold the zeros for an exhausted side, from which the
    // loops below fill the table backwards.
    if (n * m <= 4'000'000) {
        // table[i][j]: common subsequence length of a[head+i..] and b[head+j..]
        std::vector<unsigned> table((n + 1) * (m + 1), 0);
        auto at = [&](size_t i, size_t j) -> unsigned& { return table[i * (m + 1) + j]; };
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                at(i, j) =
                    a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        size_t i = 0, j = 0;
        // Walks from the start of both middles and takes the step that keeps the longer common
        // rest. On a tie the expected line goes first, so a changed line appears as '-' followed
        // by '+'. Once one side is used up, the rest of the other follows.
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                diff.push_back({' ', a[head + i]});
                ++i, ++j;
            } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
                diff.push_back({'-', a[head + i++]});
            } else {
                diff.push_back({'+', b[head + j++]});
            }
        }
    } else {
        for (size_t i = 0; i < n; ++i) diff.push_back({'-', a[head + i]});
        for (size_t j = 0; j < m; ++j) diff.push_back({'+', b[head + j]});
    }
    for (size_t i = a.size() - tail; i < a.size(); ++i) diff.push_back({' ', a[i]});
    return diff;
}

// Renders a diff with three lines of context around each change.
std::string renderDiff(std::string_view expected, std::string_view actual) {
    constexpr size_t kContext = 3, kMaxShown = 200;
    std::vector<DiffLine> diff = diffLines(expected, actual);
    std::vector<bool> shown(diff.size(), false);
    for (size_t i = 0; i < diff.size(); ++i) {
        if (diff[i].tag == ' ') continue;
        // Guards against wrapping below zero, as the indexes are unsigned: a change at index 1
        // starts its context at 0. Windows of neighbouring changes may overlap; marking a line
        // twice has no effect.
        size_t from = i >= kContext ? i - kContext : 0;
        for (size_t k = from; k < diff.size() && k <= i + kContext; ++k) shown[k] = true;
    }
    std::string result;
    size_t printed = 0;
    bool gap = false;
    for (size_t i = 0; i < diff.size(); ++i) {
        if (!shown[i]) {
            gap = true;
            continue;
        }
        // Tested only when another line is due to be shown, so a diff of exactly 200 shown lines
        // is not called cut short.
        if (printed == kMaxShown) {
            result += "    ... (diff cut short)\n";
            break;
        }
        if (gap) result += "    ...\n";
        gap = false;
        result += "  ";
        result += diff[i].tag;
        result += ' ';
        result += visibleText(diff[i].text);
        result += '\n';
        ++printed;
    }
    // gap is still set here when lines after the last shown one were left out. After a cut it can
    // be set too, and the count keeps a second ellipsis from following the message.
    if (gap && printed < kMaxShown) result += "    ...\n";
    if (expected.empty()) result += "  (expected nothing)\n";
    if (actual.empty()) result += "  (got nothing)\n";
    return result;
}

void reportText(std::string& report, std::string_view what, std::string_view expected,
                std::string_view actual) {
    // Equal texts add nothing, which is how an empty report comes to mean that the case passed.
    if (expected == actual) return;
    report += std::string(what) + " differs (- expected, + actual):\n";
    report += renderDiff(expected, actual);
}

std::string shortened(std::string_view text) {
    constexpr size_t kLimit = 2000;
    // The cut is made before escaping, so the limit counts bytes of the text and not of its longer
    // quoted form. The length added at the end is that of the whole text.
    if (text.size() <= kLimit) return visibleText(text);
    return visibleText(text.substr(0, kLimit)) + " ... (" + std::to_string(text.size()) + " bytes)";
}

std::string describeSignal(int number) {
    const char* name = strsignal(number);
    return "signal " + std::to_string(number) + " (" + (name ? name : "unknown") + ")";
}

// Everything about the run that differs from the case, or "" when it passed.
std::string describeMismatches(const Case& c, const RunOutcome& outcome) {
    std::string report;
    if (!outcome.problem.empty()) report += "the run failed: " + outcome.problem + "\n";
    // Returns early because the exit information after a timeout only reflects the runner's own
    // kill, and partial output would differ from the expected text anyway. What had been read is
    // shown instead.
    if (outcome.timedOut) {
        std::ostringstream seconds;
        seconds << c.timeoutSeconds;
        report += "timed out after " + seconds.str() + " s; the interpreter was killed\n";
        report += "stdout so far: " + shortened(outcome.out) + "\n";
        report += "stderr so far: " + shortened(outcome.err) + "\n";
        return report;
    }
    // Nothing ran, so status and outputs hold only initial values; comparing them would add
    // misleading lines to the problem already reported.
    if (!outcome.started) return report;
    if (outcome.signalled)
        report += "the interpreter was killed by " + describeSignal(outcome.signalNumber) +
                  "; expected exit status " + std::to_string(c.status) + "\n";
    else if (outcome.exitStatus != c.status)
        report += "exit status: expected " + std::to_string(c.status) + ", actual " +
                  std::to_string(outcome.exitStatus) + "\n";
    // Parts that vary from run to run (timings) are masked in both texts.
    auto masked = [&c](std::string text) {
        // Masks apply in the order of the case, each to the result of the one before. Since the
        // expected text is masked as well, it can contain the output of a real run; files from
        // 'after' sections are compared without masks.
        for (const std::string& m : c.masks) text = std::regex_replace(text, std::regex(m), "<masked>");
        return text;
    };
    // The masked strings are temporaries that live until the end of this statement, long enough
    // for the views reportText and its diff take of them.
    if (c.out.checked) reportText(report, "stdout", masked(c.out.text), masked(outcome.out));
    if (c.err.checked) reportText(report, "stderr", masked(c.err.text), masked(outcome.err));
    // The second bound matters when the case's files could not be written: afterContents is then
    // empty.
    for (size_t i = 0; i < c.after.size() && i < outcome.afterContents.size(); ++i) {
        const std::optional<std::string>& actual = outcome.afterContents[i];
        if (!actual)
            report += "file " + c.after[i].name + " is missing after the run\n";
        else
            reportText(report, "file " + c.after[i].name, c.after[i].content, *actual);
    }
    return report;
}

// ===========================================================================
// Registering the case files as tests
// ===========================================================================

struct LoadedFile {
    std::string path;
    std::string suite;
    CaseFile parsed;
};

std::string interpreterPath;          // absolute, since the child changes directory
// LanguageCase objects keep pointers to these elements and to the cases inside them, so adding a
// file after registration could leave them dangling.
std::vector<LoadedFile> loadedFiles;  // filled before registration, never resized after
std::string selfExecutablePath;       // for the self-tests

// The optional features the interpreter under test was built with, as the
// build names them in QUORVEL_FEATURES (words separated by blanks).
bool buildHasFeature(const std::string& feature) {
    // An unset variable counts as an empty list, so a case that needs any feature is then skipped.
    const char* list = std::getenv("QUORVEL_FEATURES");
    std::istringstream words(list ? list : "");
    for (std::string w; words >> w;)
        if (w == feature) return true;
    return false;
}

// The fixture of one case from a file. It owns neither the file nor the case; both belong to
// loadedFiles. An empty report from describeMismatches means success, and a failure is attributed
// to the case's header line in the case file instead of to this source.
class LanguageCase : public testing::Test {
public:
    LanguageCase(const LoadedFile* file, const Case* c) : file_(file), case_(c) {}
    void TestBody() override {
        // The first missing feature ends the test as skipped, before anything is started.
        for (const std::string& feature : case_->needs)
            if (!buildHasFeature(feature))
                GTEST_SKIP() << "case '" << case_->name << "' needs " << feature
                             << ", which this build lacks";
        std::string report = describeMismatches(*case_, runCase(*case_, interpreterPath));
        if (!report.empty())
            ADD_FAILURE_AT(file_->path.c_str(), case_->line) << "case '" << case_->name << "'\n" << report;
    }

private:
    const LoadedFile* file_;
    const Case* case_;
};

// A test that does nothing but fail with a message. It makes an unusable directory or file visible
// in the test results, where it would otherwise look as though there were merely fewer tests.
class BrokenCaseFile : public testing::Test {
public:
    explicit BrokenCaseFile(std::string message) : message_(std::move(message)) {}
    void TestBody() override { ADD_FAILURE() << message_; }

private:
    std::string message_;
};

void registerBroken(const std::string& suite, const std::string& name, const std::string& path,
                    std::string message) {
    // The lambda keeps its own copy of the message, because GoogleTest calls it only when the test
    // runs, long after this function has returned.
    testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, path.c_str(), 1,
                          [message]() -> BrokenCaseFile* { return new BrokenCaseFile(message); });
}

// Each case file has a number of its own, the digits its name begins with,
// so that files added by different changes never share one. One text for
// each number that more than one file begins with, naming the files.
std::vector<std::string> sharedFileNumbers(const std::vector<std::string>& fileNames) {
    std::vector<std::pair<std::string, std::string>> numbered;
    for (const std::string& name : fileNames) {
        size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
        if (digits > 0) numbered.emplace_back(name.substr(0, digits), name);
    }
    // Sorting the pairs brings equal numbers together and puts the files within a number in order.
    // 16-b, 19-x, 16-a, 40-t and 19-y become 16-a, 16-b, 19-x, 19-y and 40-t, so the loop below
    // finds two groups of two and a single file.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> shared;
    for (size_t i = 0; i < numbered.size();) {
        size_t j = i + 1;
        std::string files = numbered[i].second;
        for (; j < numbered.size() && numbered[j].first == numbered[i].first; ++j)
            files += ", " + numbered[j].second;
        if (j - i > 1) shared.push_back("number " + numbered[i].first + " begins " + files);
        i = j;
    }
    return shared;
}

void loadCaseFiles(const fs::path& directory) {
    std::error_code code;
    std::vector<fs::path> paths;
    // The loop also ends when reading the directory fails; code then holds the reason, and nothing
    // is loaded, not even the files found so far. Subdirectories are not searched.
    for (fs::directory_iterator it(directory, code), end; !code && it != end; it.increment(code))
        if (it->path().extension() == ".qvt") paths.push_back(it->path());
    if (code || paths.empty()) {
        std::string why = code ? code.message() : std::string("no *.qvt files");
        registerBroken("LanguageCases", "case_directory", directory.string(),
                       "cannot use case directory " + directory.string() + ": " + why);
        return;
    }
    // Directory order is unspecified, so sorting keeps the order of registration the same from run
    // to run.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> fileNames;
    for (const fs::path& path : paths) fileNames.push_back(path.filename().string());
    std::vector<std::string> shared = sharedFileNumbers(fileNames);
    // A shared number adds one failing test, but the files are still loaded and their cases still
    // run.
    if (!shared.empty()) {
        std::string message = "case files share a number (give each file a number of its own):";
        for (const std::string& line : shared) message += "\n  " + line;
        registerBroken("LanguageCases", "file_numbers", directory.string(), message);
    }
    for (const fs::path& path : paths) {
        std::optional<std::string> text = readWholeFile(path);
        LoadedFile file{path.string(), sanitiseName(path.stem().string()), {}};
        if (text)
            file.parsed = parseCaseFile(*text);
        else
            file.parsed.errors.push_back("cannot read the file");
        loadedFiles.push_back(std::move(file));
    }
}

void registerCases() {
    for (const LoadedFile& file : loadedFiles) {
        if (!file.parsed.errors.empty()) {
            std::string message = file.path + " is malformed; none of its cases ran:";
            for (const std::string& error : file.parsed.errors) message += "\n  " + error;
            registerBroken(file.suite, "case_file", file.path, message);
            // Besides keeping cases of a malformed file from running, this keeps a suite to one
            // fixture class: GoogleTest does not accept tests of different fixture classes in one
            // suite.
            continue;
        }
        for (const Case& c : file.parsed.cases) {
            // The lambda copies these two pointers and not the loop's references; they stay valid
            // because loadedFiles no longer changes. The return type written out in the lambda is
            // what tells GoogleTest the fixture class.
            const LoadedFile* owner = &file;
            const Case* one = &c;
            testing::RegisterTest(file.suite.c_str(), sanitiseName(c.name).c_str(), nullptr, nullptr,
                                  file.path.c_str(), c.line,
                                  [owner, one]() -> LanguageCase* { return new LanguageCase(owner, one); });
        }
    }
}

// ===========================================================================
// Stand-in interpreter for the self-tests
// ===========================================================================

void writeAll(int fd, std::string_view text) {
    // A write to a pipe may take only part of the text, so the rest is offered again until nothing
    // is left or write fails.
    while (!text.empty()) {
        ssize_t count = write(fd, text.data(), text.size());
        if (count <= 0) return;
        text.remove_prefix(static_cast<size_t>(count));
    }
}

// The arguments after the role's own, for the role "args".
std::vector<std::string> extraArguments;

// Each role does one thing the runner must handle; see RunnerExecution.
int playChildRole(std::string_view role) {
    // The role runs in the child with the scratch directory as its working directory, and main
    // passes the value returned here on as the exit status.
    if (role == "cat") {  // stdin to both stdout and stderr, alternately
        char buffer[4096];
        ssize_t count;
        while ((count = read(0, buffer, sizeof buffer)) > 0) {
            writeAll(1, {buffer, static_cast<size_t>(count)});
            writeAll(2, {buffer, static_cast<size_t>(count)});
        }
        return 0;
    }
    if (role.starts_with("echo ")) {
        writeAll(1, role.substr(5));
        return 0;
    }
    if (role.starts_with("status ")) return std::atoi(std::string(role.substr(7)).c_str());
    if (role == "crash") {
        // A core size limit of zero keeps the deliberate crash from leaving a core file.
        struct rlimit noCore {};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
        return 0;
    }
    if (role == "orphan") {  // leaves a sleeping process holding stdout and stderr
        // The sleeper inherits both output pipes and the process group. The runner sees the
        // parent's exit and kills the group; without that the outputs would stay open until the
        // case's timeout of 5 seconds.
        if (fork() == 0) {
            sleep(60);
            _exit(0);
        }
        writeAll(1, "parent done");
        return 0;
    }
    if (role == "hang") {
        for (;;) pause();
    }
    if (role == "double") {  // file "in" written twice into file "out"
        // Relative names work because the runner has entered the scratch directory before exec. A
        // missing input or a failed write gives status 1, which a case that expects 0 reports.
        std::optional<std::string> in = readWholeFile("in");
        std::string problem;
        return in && writeWholeFile("out", *in + *in, problem) ? 0 : 1;
    }
    if (role == "list") {  // the working directory's entries, sorted
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator("."))
            names.push_back(entry.path().lexically_relative(".").string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) writeAll(1, name + "\n");
        return 0;
    }
    if (role == "limit") {
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        writeAll(1, std::to_string(limit.rlim_cur));
        return 0;
    }
    if (role == "cwd") {
        writeAll(1, fs::current_path().string());
        return 0;
    }
    if (role == "args") {  // each argument after the role, one a line
        // The brackets make an empty argument visible, as '[]'.
        for (const std::string& a : extraArguments) writeAll(1, "[" + a + "]\n");
        return 0;
    }
    if (role.starts_with("getenv ")) {
        const char* value = std::getenv(std::string(role.substr(7)).c_str());
        writeAll(1, value ? value : "(unset)");
        return 0;
    }
    writeAll(2, "unknown role\n");
    return 99;
}

// ===========================================================================
// Self-tests: the case-file parser
// ===========================================================================

TEST(RunnerParser, ReadsSectionsWithTheTrailingNewlineRuleAndEscapes) {
    const std::string sample =
        "# a comment before any case\n"
        "\n"
        "=== first case\n"
        "--- arg\n"
        "put$(1+2)\n"
        "--- stdout\n"
        "3\n"
        "--- status\n"
        "0\n"
        "=== second: files & escapes\n"
        "# a comment after the case header is ignored too\n"
        "--- arg\n"
        "line one\n"
        "\\--- not a header\n"
        "\\\\=== one backslash kept\n"
        "\\\n"
        "\\x literal\n"
        "--- stdin\n"
        "typed\n"
        "\n"
        "--- file a.txt\n"
        "alpha\n"
        "--- file sub/b.txt\n"
        "--- after a.txt\n"
        "# not a comment inside a section\n"
        "\n"
        "\n"
        "--- stdout any\n"
        "--- stderr\n"
        "oops\n"
        "\n"
        "--- status\n"
        "-1\n"
        "--- timeout 1.5\n"
        "--- nofile 16\n"
        "=== last\n"
        "--- arg\n"
        "a";  // no final newline in the file
    CaseFile parsed = parseCaseFile(sample);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    ASSERT_EQ(parsed.cases.size(), 3u);

    const Case& first = parsed.cases[0];
    EXPECT_EQ(first.name, "first case");
    EXPECT_EQ(first.line, 3);
    EXPECT_EQ(first.arg, "put$(1+2)");
    EXPECT_EQ(first.out.text, "3");
    EXPECT_TRUE(first.out.checked);
    EXPECT_TRUE(first.err.checked);
    EXPECT_EQ(first.err.text, "");
    EXPECT_FALSE(first.input.has_value());
    EXPECT_EQ(first.timeoutSeconds, 20.0);
    EXPECT_FALSE(first.fileLimit.has_value());

    const Case& second = parsed.cases[1];
    // '\---' loses its backslash, '\\===' loses one of two, and the lone backslash and '\x' are
    // untouched because no header prefix follows them.
    EXPECT_EQ(second.arg, "line one\n--- not a header\n\\=== one backslash kept\n\\\n\\x literal");
    EXPECT_EQ(second.input, "typed\n");
    ASSERT_EQ(second.files.size(), 2u);
    EXPECT_EQ(second.files[0].name, "a.txt");
    EXPECT_EQ(second.files[0].content, "alpha");
    EXPECT_EQ(second.files[1].name, "sub/b.txt");
    EXPECT_EQ(second.files[1].content, "");
    ASSERT_EQ(second.after.size(), 1u);
    // Two empty lines follow the text, and the newlines between three lines are two, so the
    // content ends in two newlines.
    EXPECT_EQ(second.after[0].content, "# not a comment inside a section\n\n");
    EXPECT_FALSE(second.out.checked);
    EXPECT_EQ(second.err.text, "oops\n");
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.timeoutSeconds, 1.5);
    EXPECT_EQ(second.fileLimit, 16);

    EXPECT_EQ(parsed.cases[2].arg, "a");
}

TEST(RunnerParser, ContentKeepsCarriageReturnsAndOtherBytes) {
    static const char kText[] = "=== bytes\n--- arg\nx\n--- file f\r\n\x01\xff\0z\r\n";
    // The length is given explicitly because the text contains a NUL byte, at which a conversion
    // from a plain C string would stop; the 1 removes the literal's own terminator.
    CaseFile parsed = parseCaseFile(std::string(kText, sizeof kText - 1));
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front();
    ASSERT_EQ(parsed.cases[0].files.size(), 1u);
    // The header's own name is trimmed; the content is byte for byte.
    EXPECT_EQ(parsed.cases[0].files[0].name, "f");
    EXPECT_EQ(parsed.cases[0].files[0].content, std::string("\x01\xff\0z\r", 5));
}

TEST(RunnerParser, RejectsMalformedFilesWithTheLine) {
    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad cases[] = {
        {"=== x\n--- stdout\n1\n", "line 1: case 'x' has no '--- arg' section"},
        {"=== x\n--- arg\na\n--- output\n", "line 4: unknown section 'output'"},
        {"=== x\n--- arg\na\n--- stdout\n--- stdout\n", "line 5: repeated section 'stdout'"},
        {"=== x\n--- arg\na\n--- file f\n--- file f\n", "line 5: repeated section 'file f'"},
        {"=== x\n--- arg\na\n--- file\n", "line 4: section 'file' needs a relative file name"},
        {"=== x\n--- arg\na\n--- after ../f\n", "line 4: section 'after' needs a relative file name"},
        {"=== x\n--- arg\na\n--- file /etc/f\n", "line 4: section 'file' needs a relative file name"},
        {"=== x\n--- arg extra\na\n", "line 2: section 'arg' takes only the word 'none'"},
        {"=== x\n--- arg\na\n--- stdout some\n", "line 4: section 'stdout' takes only the word 'any'"},
        {"=== x\n--- arg\na\n--- status\nzero\n", "line 4: status must be a whole number"},
        {"=== x\n--- arg\na\n--- status\n256\n", "line 4: status must be a whole number"},
        {"=== x\n--- arg\na\n--- timeout\n0\n", "line 4: timeout must be"},
        {"=== x\n--- arg\na\n--- nofile -3\n", "line 4: nofile must be"},
        {"=== x\n--- arg\na\n--- status 1\n2\n",
         "line 4: give the number after the section name or as its content"},
        {"stray text\n=== x\n--- arg\na\n", "line 1: text outside a section"},
        {"--- arg\na\n", "line 1: section before the first '=== ' case header"},
        {"===  \n--- arg\na\n", "line 1: case without a name"},
        {"=== a b\n--- arg\na\n=== a-b\n--- arg\nb\n",
         "line 4: case name 'a-b' repeats an earlier one (test name a_b)"},
        {"=== x\n--- arg\na\n--- stdout any\ntext\n", "line 4: an 'any' section has no content"},
        {"=== x\n--- arg\na\n--- args\nb\n", "line 1: case 'x' has both 'arg' and 'args'"},
        {"=== x\n--- args\na\n--- env\nNOEQUALS\n", "line 4: env lines are NAME=value"},
    };
    for (const Bad& bad : cases) {
        CaseFile parsed = parseCaseFile(bad.text);
        ASSERT_FALSE(parsed.errors.empty()) << "accepted: " << visibleText(bad.text);
        // Only the first error is compared, and only its beginning. One mistake can lead to more:
        // a section before any case also makes its content line count as text outside a section.
        EXPECT_TRUE(parsed.errors.front().starts_with(bad.message))
            << "for " << visibleText(bad.text) << "\n  got: " << parsed.errors.front();
    }
}

TEST(RunnerParser, SanitisesNamesForTests) {
    const std::pair<const char*, const char*> names[] = {
        {"00-runner", "00_runner"},
        {"plain atom", "plain_atom"},
        {"put$(1+2) prints 3", "put_1_2_prints_3"},
        {"  -- ", "case"},
        {"Already_Fine", "Already_Fine"},
    };
    for (auto [name, expected] : names) EXPECT_EQ(sanitiseName(name), expected) << name;
}

// ===========================================================================
// Self-tests: failure reports
// ===========================================================================

TEST(RunnerParser, FindsCaseFilesSharingANumber) {
    // 10 and 110 are different numbers because all leading digits are taken, and a file that
    // begins with no digit is left out of the check.
    EXPECT_TRUE(sharedFileNumbers({"10-a.qvt", "11-b.qvt", "110-c.qvt", "notes.qvt"}).empty());
    std::vector<std::string> shared =
        sharedFileNumbers({"16-b.qvt", "19-x.qvt", "16-a.qvt", "40-t.qvt", "19-y.qvt"});
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0], "number 16 begins 16-a.qvt, 16-b.qvt");
    EXPECT_EQ(shared[1], "number 19 begins 19-x.qvt, 19-y.qvt");
}

TEST(RunnerReport, MakesEveryByteVisible) {
    EXPECT_EQ(visibleText(std::string("a\tb\r\x01\x7f\xe9\\\"\n\0", 11)),
              "\"a\\tb\\r\\x01\\x7f\\xe9\\\\\\\"\\n\\x00\"");
}

TEST(RunnerReport, DiffShowsChangedLinesWithContext) {
    std::string expected, actual;
    for (int i = 1; i <= 20; ++i) {
        expected += std::to_string(i) + "\n";
        actual += (i == 10 ? std::string("ten") : std::to_string(i)) + "\n";
    }
    actual += "21";  // extra last line without a newline
    EXPECT_EQ(renderDiff(expected, actual),
              "    ...\n"
              "    \"7\\n\"\n    \"8\\n\"\n    \"9\\n\"\n"
              "  - \"10\\n\"\n"
              "  + \"ten\\n\"\n"
              "    \"11\\n\"\n    \"12\\n\"\n    \"13\\n\"\n"
              "    ...\n"
              "    \"18\\n\"\n    \"19\\n\"\n    \"20\\n\"\n"
              "  + \"21\"\n");
    EXPECT_EQ(renderDiff("3", "3\n"), "  - \"3\"\n  + \"3\\n\"\n");
    EXPECT_EQ(renderDiff("", "x\n"), "  + \"x\\n\"\n  (expected nothing)\n");
}

// ===========================================================================
// Self-tests: running cases, with this binary as a stand-in interpreter
// ===========================================================================

Case sampleCase(const std::string& text) {
    CaseFile parsed = parseCaseFile(text);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. If the sample has no case, a default one is returned so that the
    // test goes on to a normal failure.
    EXPECT_TRUE(parsed.errors.empty()) << (parsed.errors.empty() ? "" : parsed.errors.front());
    EXPECT_EQ(parsed.cases.size(), 1u);
    return parsed.cases.empty() ? Case{} : parsed.cases.front();
}

std::string reportFor(const Case& c) { return describeMismatches(c, runCase(c, selfExecutablePath)); }

// Each sample must give an empty report. Streams a sample does not mention are checked too: they
// have to stay empty, which is why the 'no stdin' case proves that nothing was read.
TEST(RunnerExecution, PassingCases) {
    const char* samples[] = {
        // stdin goes through a pipe; both output streams are captured
        "=== cat\n--- arg\n@runner-child:cat\n--- stdin\nhello\n\n--- stdout\nhello\n\n--- stderr\nhello\n\n",
        // without a stdin section the child reads /dev/null rather than the runner's input
        "=== no stdin\n--- arg\n@runner-child:cat\n",
        // the program is one argument, untouched by any shell
        "=== no shell\n--- arg\n@runner-child:echo $(1+2) 'a  b' \"*\" ;|>x\n--- stdout\n$(1+2) 'a  b' \"*\" ;|>x\n",
        "=== status\n--- arg\n@runner-child:status 7\n--- status\n7\n",
        "=== any\n--- arg\n@runner-child:cat\n--- stdin\nwhatever\n--- stdout any\n--- stderr any\n",
        // a fresh directory holding exactly the case's files
        "=== files\n--- arg\n@runner-child:list\n--- file in\n--- file d/e\n--- stdout\nd\nd/e\nin\n\n",
        "=== after\n--- arg\n@runner-child:double\n--- file in\nab\n\n--- after out\nab\nab\n\n--- after in\nab\n\n",
        "=== nofile\n--- arg\n@runner-child:limit\n--- nofile 12\n--- stdout\n12\n",
        // the run ends with the interpreter, not with processes it left behind
        "=== orphan\n--- arg\n@runner-child:orphan\n--- timeout\n5\n--- stdout\nparent done\n",
        // several arguments, an empty one among them, and variables added to the environment
        "=== args\n--- args\n@runner-child:args\na b\n\nc\n--- stdout\n[a b]\n[]\n[c]\n\n",
        "=== env\n--- args\n@runner-child:getenv QV_X\n--- env\nQV_X=1=2\n--- stdout\n1=2\n",
    };
    for (const char* sample : samples) {
        Case c = sampleCase(sample);
        EXPECT_EQ(reportFor(c), "") << "case '" << c.name << "'";
    }
}

TEST(RunnerExecution, FailingCasesSayWhy) {
    struct Failing {
        const char* sample;
        const char* says;
    };
    // Only a part of each report is required, as a run can differ in more than one way.
    const Failing samples[] = {
        {"=== crash\n--- arg\n@runner-child:crash\n",
         "killed by signal 11 (Segmentation fault); expected exit status 0"},
        {"=== hang\n--- arg\n@runner-child:hang\n--- timeout\n0.3\n",
         "timed out after 0.3 s; the interpreter was killed"},
        {"=== status\n--- arg\n@runner-child:status 1\n", "exit status: expected 0, actual 1"},
        {"=== negative\n--- arg\n@runner-child:status 1\n--- status\n-1\n",
         "exit status: expected 255, actual 1"},
        {"=== stdout\n--- arg\n@runner-child:echo 4\n--- stdout\n3\n",
         "stdout differs (- expected, + actual):\n  - \"3\"\n  + \"4\"\n"},
        {"=== stderr\n--- arg\n@runner-child:cat\n--- stdin\nx\n--- stdout\nx\n", "stderr differs"},
        {"=== missing\n--- arg\n@runner-child:status 0\n--- after out\n",
         "file out is missing after the run"},
        {"=== changed\n--- arg\n@runner-child:double\n--- file in\nz\n--- after out\nz\n",
         "file out differs"},
        {"=== limit\n--- arg\n@runner-child:status 0\n--- nofile 100000000\n",
         "cannot set the open-file limit"},
    };
    for (const Failing& failing : samples) {
        Case c = sampleCase(failing.sample);
        std::string report = reportFor(c);
        EXPECT_NE(report.find(failing.says), std::string::npos) << "case '" << c.name << "' reported:\n"
                                                                << report;
    }
}

// The whole report is compared, which shows that a program that could not be executed adds no
// lines about status or output.
TEST(RunnerExecution, MissingInterpreterFailsClearly) {
    Case c = sampleCase("=== x\n--- arg\na\n");
    std::string report = describeMismatches(c, runCase(c, "/nonexistent/quorvel"));
    EXPECT_EQ(
        report,
        "the run failed: cannot execute the interpreter (/nonexistent/quorvel): No such file or directory\n");
}

TEST(RunnerExecution, LargeInputAndOutputDoNotStall) {
    // Far beyond a pipe's buffer on every stream at once.
    std::string big;
    // Just over 3 MiB. The cat role writes while it reads, so a runner that sent all the input
    // before reading would block: the child would be stuck on a full output pipe and stop taking
    // input.
    for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i) + "\n";
    Case echoed = sampleCase("=== big\n--- arg\n@runner-child:cat\n--- timeout\n20\n");
    echoed.input = echoed.out.text = echoed.err.text = big;
    EXPECT_EQ(reportFor(echoed), "");

    // A child that exits without reading its input must not stall or kill the runner.
    Case ignoring = sampleCase("=== ignore\n--- arg\n@runner-child:status 3\n--- status\n3\n");
    // The role exits with 3 and leaves the input unread, so the runner's writes end in EPIPE or
    // the pipe is closed once the exit is noticed; neither may change the expected result.
    ignoring.input = big;
    EXPECT_EQ(reportFor(ignoring), "");
}

TEST(RunnerExecution, ScratchDirectoryIsUnderTmpdirAndRemoved) {
    char pattern[] = "/tmp/quorvel-runner-selftest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The child reports its working directory with symbolic links resolved, so the base must be
    // resolved too, or the comparison would fail where /tmp is a link.
    std::string base = fs::canonical(pattern).string();
    const char* saved = std::getenv("TMPDIR");
    // Copied because setenv below may invalidate the pointer that getenv returned.
    std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", base.c_str(), 1);

    Case c = sampleCase("=== cwd\n--- arg\n@runner-child:cwd\n--- file f\nx\n");
    RunOutcome outcome = runCase(c, selfExecutablePath);

    if (saved)
        setenv("TMPDIR", savedValue.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // The outcome is checked directly, without describeMismatches, since the directory's name is
    // not known before the run. TMPDIR has been put back first, so later tests see the original
    // value.
    EXPECT_EQ(outcome.problem, "");
    EXPECT_EQ(outcome.out, outcome.scratchPath);
    EXPECT_TRUE(outcome.out.starts_with(base + "/quorvel-case-")) << outcome.out;
    EXPECT_TRUE(fs::is_empty(base)) << "scratch directory left behind";
    fs::remove_all(base);
}

// The runner writes its pipes and the child its standard streams on
// descriptors 0 to 2; make sure those are taken so no pipe lands there.
void occupyStandardDescriptors() {
    // open returns the lowest free descriptor, so going upwards from 0 puts /dev/null exactly into
    // the gap that was found.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before GoogleTest starts: the same binary is then acting as the interpreter, and
    // its output and exit status have to be those of the role alone.
    if (argc >= 2 && std::string_view(argv[1]).starts_with(kChildRolePrefix)) {
        extraArguments.assign(argv + 2, argv + argc);
        return playChildRole(std::string_view(argv[1]).substr(kChildRolePrefix.size()));
    }

    // Removes GoogleTest's own flags from argv, so the argument count below sees only the two
    // paths.
    testing::InitGoogleTest(&argc, argv);
    occupyStandardDescriptors();
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading its input must not end the runner
    std::error_code code;
    selfExecutablePath = fs::read_symlink("/proc/self/exe", code).string();
    // Fallback where /proc/self/exe cannot be read: the name the runner was started with, made
    // absolute because the child changes directory before exec.
    if (code) selfExecutablePath = fs::absolute(argv[0]).string();

    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [gtest flags] <interpreter binary> <cases directory>\n", argv[0]);
        return 2;
    }
    interpreterPath = fs::absolute(argv[1]).string();
    // Loading comes before registration, which takes pointers into loadedFiles, and both must
    // precede RUN_ALL_TESTS, since tests registered later would not be run.
    loadCaseFiles(fs::absolute(argv[2]));
    registerCases();
    return RUN_ALL_TESTS();
}
