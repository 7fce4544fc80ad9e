// Writing atoms: prefixes, the minus sign, and in quoted mode the quoting
// classes and escapes that make the text read back as the same atom.
#include <array>
#include <cstring>
#include <string_view>

#include "writer/printer.h"

#include "base/abandon.h"

namespace {

// Texts are written with a look for an abandonment every 64 K characters,
// so that Ctrl-C stops an atom of millions of characters at once; what is
// written of the abandoned computation's output ends there.
constexpr size_t TEXT_CHARS_PER_CHECK = size_t(1) << 16;
template <class Write>
inline void writeText(const char* text, Write write) {
    auto p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        for (const unsigned char* blockEnd = p + TEXT_CHARS_PER_CHECK; *p && p != blockEnd; ++p) write(*p);
        if (!*p || abandonRequested()) return;
    }
}

enum : uint8_t {
    Q_FIRST = 1,     // needs quotes when it is the first character
    Q_ANYWHERE = 2,  // needs quotes wherever it stands
    Q_LONG = 4,      // needs quotes in a long text (written as itself there)
};

constexpr std::array<uint8_t, 256> makeQuoteClasses() {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : std::string_view("!#%-/<>?@[]`~")) t[c] = Q_FIRST;
    for (unsigned char c : std::string_view("\x0e\x0f $&'()*+,.:;=\\^_{|}")) t[c] = Q_FIRST | Q_ANYWHERE;
    // After '%' or '@' the reader takes backslashes literally up to the end
    // of the word, so a text holding them is quoted wherever they stand.
    t['%'] = Q_FIRST | Q_ANYWHERE;
    t['@'] = Q_FIRST | Q_ANYWHERE;
    t['\t'] = Q_LONG;
    t['\n'] = Q_LONG;
    // Control characters that have no escape of their own would read back
    // as white space outside quotes; inside quotes they are kept as they are.
    for (int c = 1; c <= 6; ++c) t[c] = Q_FIRST | Q_ANYWHERE;
    for (int c = 0x10; c < 0x20; ++c) t[c] = Q_FIRST | Q_ANYWHERE;
    return t;
}

constexpr std::array<uint8_t, 256> quoteClasses = makeQuoteClasses();

void emit(int ch) { writerState.outputSink(ch); }

void emitEscape(char letter) {
    emit('\\');
    emit(letter);
}

// Writes one character of a quoted-mode atom text.
void printTextChar(unsigned char c, bool longText) {
    switch (c) {
    case 7: emitEscape('a'); return;
    case 8: emitEscape('b'); return;
    case 11: emitEscape('v'); return;
    case 12: emitEscape('f'); return;
    case 13: emitEscape('r'); return;
    case 0x0E: emitEscape('L'); return;
    case 0x0F: emitEscape('D'); return;
    case '"': emitEscape('"'); return;
    case '\\': emitEscape('\\'); return;
    case '\n':
        if (longText)
            emit('\n');
        else
            emitEscape('n');
        return;
    case '\t':
        if (longText)
            emit('\t');
        else
            emitEscape('t');
        return;
    default: emit(c);
    }
}

}  // namespace

bool isLongText(const char* text) {
    if (writerState.lineLayout != 1) return false;
    size_t n = 0;
    while (n <= 10 && text[n]) ++n;
    return n > 10;
}

bool needsQuotes(const char* text) {
    auto p = reinterpret_cast<const unsigned char*>(text);
    if (!*p) return false;
    if (quoteClasses[*p] & Q_FIRST) return true;
    bool hasLongClass = false;
    for (; *p; ++p) {
        if (quoteClasses[*p] & Q_ANYWHERE) return true;
        if (quoteClasses[*p] & Q_LONG) hasLongClass = true;
    }
    return hasLongClass && isLongText(text);
}

int printPrefixes(const Node* n) {
    static constexpr struct {
        uint16_t flag;
        char ch;
    } order[] = {
        {F_TILDE, '~'}, {F_SLASH, '/'}, {F_HASH, '#'},      {F_LESS, '<'}, {F_GREATER, '>'}, {F_PERCENT, '%'},
        {F_AT, '@'},    {F_QUERY, '?'}, {F_BACKQUOTE, '`'}, {F_BANG, '!'}, {F_BANG2, '!'},
    };
    int written = 0;
    for (const auto& p : order) {
        if (n->flags & p.flag) {
            emit(p.ch);
            ++written;
        }
    }
    return written;
}

namespace {
// Set after an atom that leaves the reader taking backslashes literally
// (an unquoted text under a '%' or '@' prefix); a following \L or \D gets a
// blank in front, which the reader drops before an operator.
bool literalBackslashes = false;

// Characters that would need an escape outside quotes.
bool needsEscape(const char* text) {
    for (auto p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == '"' || *p == '\\') return true;
    return false;
}

// A text under '%' or '@': the reader keeps its characters as they are up to
// a closing quote, so it is written without escapes (a '"' in such a text
// has no written form).
void printLiteralText(const char* text) {
    bool quoted = needsQuotes(text) || needsEscape(text) || !text[0];
    if (quoted) emit('"');
    writeText(text, [](unsigned char c) { emit(c); });
    if (quoted) emit('"');
    literalBackslashes = !quoted;
}
}  // namespace

void printOperator(int ch) {
    if (ch == 0x0E || ch == 0x0F) {
        if (literalBackslashes && writerState.rawAtoms == 0) emit(' ');
        emitEscape(ch == 0x0E ? 'L' : 'D');
    } else {
        emit(ch);
    }
    literalBackslashes = false;
}

namespace {
// An evaluated '!' atom that a group made: the reader gives «!(x)» F_TRUE
// unless a '~' negates it, where a failed reference («!x» evaluated with x
// unset) has the opposite. A '~' negates when no prefix from '@' up is set.
bool isGroupReference(uint16_t f) {
    if (!(f & F_DONE)) return false;
    bool negating = (f & F_TILDE) && !(f & F_PREFIXES & ~(F_TILDE | F_BANG | F_BANG2 | F_BACKQUOTE));
    return bool(f & F_TRUE) != negating;
}

// Where a word would read back as another atom, an atom is written as a
// prefixed group that builds it: the group's prefixes are added to the
// atom read inside it.
enum GroupForm {
    WORD,           // the word itself
    GROUP,          // «P(text)»: the prefixes P on the plain atom
    NOT_NUMBER,     // «P(~#(~#text))»: a text of digits that is no number
    OTHER_OUTCOME,  // «P(#(~#(~text)))»: the outcome opposite to «P(text)»'s
};

// Which form an atom needs:
// - a '!' word never carries a sign;
// - a '!' word is read unevaluated, so an evaluated '!' atom made by a
//   group («!(x)», whose value is itself) is written as one where the text
//   must read back exactly (exactAtoms); elsewhere it shows as the
//   reference it stands for, as a failed reference does; where the text
//   must read back exactly, a failed reference (or a '~!' reference that
//   succeeded) is built too, so that its outcome stays whatever the
//   variable comes to hold;
// - a '~#' word without '/' is never a number;
// - a word of digits is always a number, so a text of digits made by put$
//   or read from a JSON string is built from a '~#' word where the text
//   must read back exactly;
// - a '%' or '@' word without '?' loses those prefixes;
// - after '%' or '@' a quoted text is taken literally, so a text holding
//   '"' has no written form as a word.
//
// The groups rely on how prefixes on a group toggle its flags: '~' with
// nothing from '@' up toggles the outcome too, «~#» only the two prefixes.
// So «~#(~#12)» is the plain atom 12 read as a text, and «#(~#(~x))» the
// plain atom x with the outcome failure, which the prefixes around it
// then turn into the reference with the other outcome.
GroupForm groupForm(const Node* atom) {
    uint16_t f = atom->flags;
    const char* text = textOf(atom);
    if (f & (F_BANG | F_BANG2)) {
        if (writerState.exactAtoms && (f & F_DONE)) return isGroupReference(f) ? GROUP : OTHER_OUTCOME;
        return (atom->kind & K_NEGATIVE) ? GROUP : WORD;
    }
    bool numberWord = (f & (F_TILDE | F_HASH | F_SLASH)) != (F_TILDE | F_HASH) && classifyNumberText(text);
    if (writerState.exactAtoms && numberWord && !(atom->kind & K_NUMBER)) return NOT_NUMBER;
    if ((f & (F_TILDE | F_HASH | F_SLASH)) == (F_TILDE | F_HASH) && (atom->kind & K_NUMBER)) return GROUP;
    if (!(f & (F_AT | F_PERCENT))) return WORD;
    return ((!(f & F_QUERY) && text[0]) || strchr(text, '"')) ? GROUP : WORD;
}

void emitText(const char* text) {
    for (; *text; ++text) emit(*text);
}

// The quoted, escaped text of an atom, with its minus sign.
void printQuotedText(const char* text, bool negative) {
    if (negative) emit('-');
    bool quoted = needsQuotes(text);
    bool longText = isLongText(text);
    if (quoted) emit('"');
    writeText(text, [longText](unsigned char c) { printTextChar(c, longText); });
    if (quoted) emit('"');
}

// The inside of the group of a form other than WORD.
void printGroupInside(GroupForm form, const char* text, bool negative) {
    static constexpr const char* opening[] = {"", "", "~#(~#", "#(~#(~"};
    static constexpr const char* closing[] = {"", "", ")", "))"};
    emitText(opening[form]);
    printQuotedText(text, negative);
    emitText(closing[form]);
}
}  // namespace

namespace {
// A bare atom text written to the held stream in runs: everything but the
// log and derivative bytes, which printOperator writes as \L and \D.
// False when the stream sink is not writing to a held stream.
bool writeRawTextDirect(const char* text) {
    if (!writeToHeldStream("", 0)) return false;
    for (const char* p = text; *p;) {
        size_t run = strcspn(p, "\x0e\x0f");
        for (size_t left = run; left > 0;) {
            size_t n = left < TEXT_CHARS_PER_CHECK ? left : TEXT_CHARS_PER_CHECK;
            writeToHeldStream(p, n);
            p += n;
            left -= n;
            if (abandonRequested()) return true;
        }
        if (*p) printOperator((unsigned char)*p++);
    }
    return true;
}
}  // namespace

void printAtom(const Node* atom, int ctx) {
    const char* text = textOf(atom);
    bool negative = atom->kind & K_NEGATIVE;
    literalBackslashes = false;
    // An empty atom beside a blank operator would vanish into the blank.
    if (!text[0] && !hasPrefix(atom) && !negative && ctx != 0) {
        emit('(');
        emit(')');
        return;
    }
    int prefixes = printPrefixes(atom);
    uint16_t f = atom->flags;
    GroupForm form = writerState.rawAtoms == 0 ? groupForm(atom) : WORD;
    if (form == NOT_NUMBER && !prefixes) {
        // «~#(~#12)» is already a group; no parentheses around it.
        printGroupInside(form, text, negative);
    } else if (form != WORD) {
        emit('(');
        printGroupInside(form, text, negative);
        emit(')');
        literalBackslashes = false;
    } else if (writerState.rawAtoms == 1) {
        if (negative) emit('-');
        if (!writeRawTextDirect(text)) writeText(text, [](unsigned char c) { printOperator(c); });
    } else if (f & (F_AT | F_PERCENT)) {
        if (negative) emit('-');
        printLiteralText(text);
    } else {
        printQuotedText(text, negative);
    }
}
