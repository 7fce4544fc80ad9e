// Writing atoms: prefixes, the minus sign, and in quoted mode the quoting
// classes and escapes that make the text read back as the same atom.
#include <array>
#include <cstring>
#include <string_view>

#include "writer/printer.h"

namespace {

enum : uint8_t {
    Q_FIRST = 1,     // needs quotes when it is the first character
    Q_ANYWHERE = 2,  // needs quotes wherever it stands
    Q_LONG = 4,      // needs quotes in a long text (written as itself there)
};

constexpr std::array<uint8_t, 256> makeQuoteClasses() {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : std::string_view("!#%-/<>?@[]`~")) t[c] = Q_FIRST;
    for (unsigned char c : std::string_view("\x0e\x0f $&'()*+,.:;=\\^_{|}"))
        t[c] = Q_FIRST | Q_ANYWHERE;
    t['\t'] = Q_LONG;
    t['\n'] = Q_LONG;
    // Control characters that have no escape of their own would read back
    // as white space outside quotes; inside quotes they are kept as they are.
    for (int c = 1; c <= 6; ++c) t[c] = Q_FIRST | Q_ANYWHERE;
    for (int c = 0x10; c < 0x20; ++c) t[c] = Q_FIRST | Q_ANYWHERE;
    return t;
}

constexpr std::array<uint8_t, 256> quoteClasses = makeQuoteClasses();

void emit(int ch) { outputSink(ch); }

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
            if (longText) emit('\n');
            else emitEscape('n');
            return;
        case '\t':
            if (longText) emit('\t');
            else emitEscape('t');
            return;
        default: emit(c);
    }
}

}  // namespace

bool isLongText(const char* text) {
    if (lineLayout != 1) return false;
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

void printOperator(int ch) {
    if (ch == 0x0E) emitEscape('L');
    else if (ch == 0x0F) emitEscape('D');
    else emit(ch);
}

int printPrefixes(const Node* n) {
    static constexpr struct {
        uint16_t flag;
        char ch;
    } order[] = {
        {F_TILDE, '~'},   {F_SLASH, '/'},   {F_HASH, '#'},      {F_LESS, '<'},
        {F_GREATER, '>'}, {F_PERCENT, '%'}, {F_AT, '@'},        {F_QUERY, '?'},
        {F_BACKQUOTE, '`'}, {F_BANG, '!'},  {F_BANG2, '!'},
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

void printAtom(const Node* atom, int ctx) {
    const char* text = textOf(atom);
    bool negative = atom->kind & K_NEGATIVE;
    // An empty atom beside a blank operator would vanish into the blank.
    if (!text[0] && !hasPrefix(atom) && !negative && ctx != 0) {
        emit('(');
        emit(')');
        return;
    }
    printPrefixes(atom);
    if (negative) emit('-');
    if (rawAtoms == 1) {
        for (auto p = reinterpret_cast<const unsigned char*>(text); *p; ++p) printOperator(*p);
        return;
    }
    bool quoted = needsQuotes(text);
    bool longText = isLongText(text);
    if (quoted) emit('"');
    for (auto p = reinterpret_cast<const unsigned char*>(text); *p; ++p) printTextChar(*p, longText);
    if (quoted) emit('"');
}
