// Writing a tree as JSON under the mapping of json.h: first a check of the
// whole tree (so that nothing is written of a tree that is no JSON value),
// then the text through outputSink. Both walk the tree with a stack of
// their own, so the depth of a document costs no native stack.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "algebra/number.h"
#include "base/abandon.h"
#include "base/utf8.h"
#include "builtins/json.h"
#include "writer/printer.h"

namespace {

enum JsonKind {
    J_NONE,
    J_STRING,
    J_NUMBER,
    J_RAW,     // «(=true)», «(=-0)»: the atom's text as it is
    J_ARRAY,   // «(.chain)»
    J_OBJECT,  // «(=members)»
};

bool isJsonNumberText(const char* t) {
    const char* p = t;
    if (*p == '-') ++p;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (*p >= '0' && *p <= '9') ++p;
    } else {
        return false;
    }
    if (*p == '.') {
        if (!(*++p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!(*p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    return *p == 0;
}

bool isRawText(const Node* atom) {
    if (atom->kind & K_NEGATIVE) return false;
    const char* t = textOf(atom);
    return strcmp(t, "true") == 0 || strcmp(t, "false") == 0 || strcmp(t, "null") == 0 || isJsonNumberText(t);
}

// A member: an '=' node with its key, an atom, on the left.
inline bool isMember(const Node* n) { return isOp(n, OpDefine) && isAtom(leftOf(n)); }

JsonKind kindOf(const Node* n) {
    if (isAtom(n)) return (n->kind & K_NUMBER) ? J_NUMBER : J_STRING;
    if (!isEmptyAtom(leftOf(n))) return J_NONE;
    const Node* r = rightOf(n);
    if (isOp(n, OpDot)) return J_ARRAY;
    if (!isOp(n, OpDefine) || isBuiltinObject(n)) return J_NONE;
    if (isAtom(r)) {
        if (isEmptyAtom(r)) return J_OBJECT;
        if (r->kind & K_NUMBER) return J_NUMBER;
        return isRawText(r) ? J_RAW : J_NONE;
    }
    return (isMember(r) || isOp(r, OpBlank)) ? J_OBJECT : J_NONE;
}

// 2^a 5^b = q: the exponents, or false when q has another prime factor.
// q is a positive integer's digit string, divided in place.
bool powersOfTwoAndFive(std::string q, size_t* twos, size_t* fives) {
    auto divisibleBy = [](const std::string& s, int d) {
        int r = 0;
        for (char c : s) r = (r * 10 + (c - '0')) % d;
        return r == 0;
    };
    auto divide = [](std::string& s, int d) {
        std::string out;
        int r = 0;
        for (char c : s) {
            r = r * 10 + (c - '0');
            if (!out.empty() || r / d) out.push_back(char('0' + r / d));
            r %= d;
        }
        s = out.empty() ? "0" : out;
    };
    *twos = *fives = 0;
    while (q != "1" && divisibleBy(q, 2)) divide(q, 2), ++*twos;
    while (q != "1" && divisibleBy(q, 5)) divide(q, 5), ++*fives;
    return q == "1";
}

// The decimal digits of num/den by long division, for a denominator of at
// most 17 digits; false when den has a prime factor other than 2 and 5 (the
// division would not end).
bool shortDecimal(uint64_t num, uint64_t den, std::string& out) {
    uint64_t rest = den;
    int twos = 0, fives = 0;
    while (rest % 2 == 0) rest /= 2, ++twos;
    while (rest % 5 == 0) rest /= 5, ++fives;
    if (rest != 1) return false;
    out += std::to_string(num / den);
    uint64_t r = num % den;
    if (r) {
        out.push_back('.');
        while (r) {
            r *= 10;
            out.push_back(char('0' + r / den));
            r %= den;
        }
    }
    return true;
}

// A digit string of at most 18 digits as a number.
bool shortValue(const char* t, size_t n, uint64_t* v) {
    if (n == 0 || n > 18) return false;
    *v = 0;
    for (size_t i = 0; i < n; ++i) *v = *v * 10 + uint64_t(t[i] - '0');
    return true;
}

// The decimal text of a number atom with a finite decimal form; false for
// a fraction whose denominator has a prime factor other than 2 and 5, and
// for a denominator of zero («1/0» reads as a number but has no value).
bool decimalText(const Node* number, std::string& out) {
    out.clear();
    if ((number->kind & K_NEGATIVE) && !(number->kind & K_ZERO)) out.push_back('-');
    const char* t = textOf(number);
    const char* slash = strchr(t, '/');
    if (slash && slash[1 + strspn(slash + 1, "0")] == 0) return false;
    if (!slash) {
        const char* d = t;
        while (d[0] == '0' && d[1]) ++d;
        if (out.size() && strcmp(d, "0") == 0) out.clear();
        out.append(d);
        return true;
    }
    uint64_t num, den;
    if (shortValue(t, size_t(slash - t), &num) && shortValue(slash + 1, strlen(slash + 1), &den) &&
        den < 100000000000000000ull)
        return shortDecimal(num, den, out);
    size_t twos, fives;
    if (!powersOfTwoAndFive(std::string(slash + 1), &twos, &fives)) return false;
    size_t places = twos > fives ? twos : fives;
    std::string power(places + 1, '0');
    power[0] = '1';
    Node* scale = newAtom(power.data(), power.size(), F_TRUE | F_DONE, K_NUMBER);
    Node* magnitude =
        newAtom(t, strlen(t), F_TRUE | F_DONE, uint16_t(number->kind & (K_NUMBER | K_FRACTION | K_ZERO)));
    Node* scaled = numberMultiply(magnitude, scale);
    std::string digits = textOf(scaled);
    releaseTree(scale);
    releaseTree(magnitude);
    releaseTree(scaled);
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    out += digits;
    return true;
}

// The number atom of a J_NUMBER node.
const Node* numberAtomOf(const Node* n) { return isAtom(n) ? n : rightOf(n); }

// The text is gathered here and handed on in pieces: to a stream in one
// write per piece, to any other sink byte by byte.
std::string pending;
constexpr size_t PENDING_LIMIT = size_t(1) << 16;

void flushPending() {
    if (writerState.outputSink == streamSink) {
        if (writerState.outputStream) fwrite(pending.data(), 1, pending.size(), writerState.outputStream);
    } else {
        for (char c : pending) writerState.outputSink(static_cast<unsigned char>(c));
    }
    pending.clear();
}

inline void put(int ch) {
    pending.push_back(char(ch));
    if (pending.size() >= PENDING_LIMIT) flushPending();
}

// What a walk does next: a node to visit, a text to write between two, or
// a member's key with its ':'.
struct Step {
    const Node* node;
    const char* text;
    const Node* key;
};

// Pushes the children of a container in reverse order of writing, with
// the punctuation between them.
void pushChildren(std::vector<Step>& stack, const Node* n, JsonKind kind) {
    const Node* r = rightOf(n);
    std::vector<const Node*> items;
    if (kind == J_ARRAY) {
        for (; isOp(r, OpComma); r = rightOf(r)) items.push_back(leftOf(r));
        stack.push_back({nullptr, "]", nullptr});
    } else {
        for (; isOp(r, OpBlank); r = rightOf(r)) items.push_back(leftOf(r));
        if (!isEmptyAtom(r)) items.push_back(r);
        stack.push_back({nullptr, "}", nullptr});
    }
    for (size_t i = items.size(); i-- > 0;) {
        if (kind == J_ARRAY) {
            stack.push_back({items[i], nullptr, nullptr});
        } else {
            stack.push_back({rightOf(items[i]), nullptr, nullptr});
            stack.push_back({nullptr, nullptr, leftOf(items[i])});
        }
        if (i) stack.push_back({nullptr, ",", nullptr});
    }
}

void writeText(const char* t) {
    while (*t) put(static_cast<unsigned char>(*t++));
}

void writeHexEscape(unsigned c) {
    static const char hex[] = "0123456789abcdef";
    put('\\');
    put('u');
    for (int shift = 12; shift >= 0; shift -= 4) put(hex[(c >> shift) & 0xF]);
}

// A text as a JSON string: UTF-8 as it is, the bytes C0 80 and a lone
// surrogate's three bytes back as their escapes, and any other byte that
// is not UTF-8 as the Latin-1 character it stands for elsewhere.
void writeString(const char* text, bool minus) {
    put('"');
    if (minus) put('-');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t left = strlen(text);
    while (left) {
        unsigned char b = *p;
        size_t n = 1;
        if (b == '"' || b == '\\') {
            put('\\');
            put(b);
        } else if (b < 0x20) {
            switch (b) {
            case '\b': writeText("\\b"); break;
            case '\f': writeText("\\f"); break;
            case '\n': writeText("\\n"); break;
            case '\r': writeText("\\r"); break;
            case '\t': writeText("\\t"); break;
            default: writeHexEscape(b);
            }
        } else if (b < 0x80) {
            put(b);
        } else if ((n = utf8::sequenceLength(p, left)) > 1) {
            for (size_t i = 0; i < n; ++i) put(p[i]);
        } else if (b == 0xC0 && left >= 2 && p[1] == 0x80) {
            writeHexEscape(0);
            n = 2;
        } else if (b == 0xED && left >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && (p[2] & 0xC0) == 0x80) {
            writeHexEscape(utf8::decode(p, 3));
            n = 3;
        } else {
            writeHexEscape(b);
        }
        p += n;
        left -= n;
    }
    put('"');
}

}  // namespace

bool checkJsonTree(const Node* tree) {
    std::vector<const Node*> stack{tree};
    std::string scratch;
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        JsonKind kind = kindOf(n);
        const char* fault = nullptr;
        if (kind == J_NONE) {
            fault = "is no JSON value";
        } else if (kind == J_NUMBER && !decimalText(numberAtomOf(n), scratch)) {
            fault = "has no exact decimal form";
        } else if (kind == J_ARRAY) {
            const Node* r = rightOf(n);
            for (; isOp(r, OpComma); r = rightOf(r)) stack.push_back(leftOf(r));
            if (!isEmptyAtom(r)) fault = "is no JSON array: its list must end with ','";
        } else if (kind == J_OBJECT) {
            const Node* r = rightOf(n);
            for (; isOp(r, OpBlank); r = rightOf(r)) {
                if (!isMember(leftOf(r))) {
                    n = leftOf(r);
                    fault = "is no member of a JSON object (key=value)";
                    break;
                }
                stack.push_back(rightOf(leftOf(r)));
            }
            if (!fault && !isEmptyAtom(r)) {
                if (isMember(r)) {
                    stack.push_back(rightOf(r));
                } else {
                    n = r;
                    fault = "is no member of a JSON object (key=value)";
                }
            }
        }
        if (fault) {
            FILE* stream = openErrorPrinting();
            if (stream) {
                FILE* savedStream = writerState.outputStream;
                Sink savedSink = writerState.outputSink;
                int savedRaw = writerState.rawAtoms;
                writerState.outputStream = stream;
                writerState.outputSink = streamSink;
                writerState.rawAtoms = 0;
                writerState.lineLayout = 0;
                fputs("JSN: ", stream);
                printTree(n);
                fprintf(stream, " %s\n", fault);
                writerState.lineLayout = 1;
                writerState.rawAtoms = savedRaw;
                writerState.outputSink = savedSink;
                writerState.outputStream = savedStream;
                closeErrorPrinting(stream);
            }
            return false;
        }
        if (abandoning()) return false;
    }
    return true;
}

void printJson(const Node* tree) {
    std::vector<Step> stack{{tree, nullptr, nullptr}};
    std::string scratch;
    while (!stack.empty() && !abandoning()) {
        Step s = stack.back();
        stack.pop_back();
        if (s.text) {
            writeText(s.text);
            continue;
        }
        if (s.key) {
            writeString(textOf(s.key), s.key->kind & K_NEGATIVE);
            put(':');
            continue;
        }
        const Node* n = s.node;
        switch (JsonKind kind = kindOf(n)) {
        case J_STRING: writeString(textOf(n), n->kind & K_NEGATIVE); break;
        case J_NUMBER:
            decimalText(numberAtomOf(n), scratch);
            writeText(scratch.c_str());
            break;
        case J_RAW: writeText(textOf(rightOf(n))); break;
        case J_ARRAY:
            put('[');
            pushChildren(stack, n, kind);
            break;
        case J_OBJECT:
            put('{');
            pushChildren(stack, n, kind);
            break;
        case J_NONE: break;
        }
    }
    flushPending();
}
