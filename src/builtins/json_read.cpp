// Reading a JSON document (RFC 8259, strictly: UTF-8, no comments, no
// trailing commas, any value at the top) into the tree of json.h.
//
// The reader is iterative: open arrays and objects are frames on a stack of
// its own and their finished elements wait on a second one, so a document
// nested a million deep needs no deeper native stack than a flat one. The
// text is passed once; line and column are counted only for a message.
// Keys repeat throughout most documents, so each distinct short key is one
// atom shared by all its members.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "algebra/number.h"
#include "base/abandon.h"
#include "base/message.h"
#include "base/utf8.h"
#include "builtins/json.h"

namespace {

constexpr uint16_t DONE = F_TRUE | F_DONE;
// Numbers whose decimal exponent lies beyond this keep their text.
constexpr long EXACT_EXPONENT_LIMIT = 1000;
// Keys up to this length are shared between the members that have them.
constexpr size_t SHARED_KEY_LENGTH = 64;
// Steps between two looks for an abandonment (Ctrl-C).
constexpr unsigned ABANDON_CHECK_STEPS = 4096;

struct Frame {
    bool object;
    size_t firstElement;  // where its elements start on the element stack
};

class Reader {
public:
    Reader(const char* text, size_t length, const char* source)
        : p_(reinterpret_cast<const unsigned char*>(text)), start_(p_), end_(p_ + length), source_(source) {}
    ~Reader();
    Node* document();

private:
    const unsigned char* p_;
    const unsigned char* start_;
    const unsigned char* end_;
    const char* source_;
    bool failed_ = false;
    std::vector<Frame> frames_;
    std::vector<Node*> elements_;  // finished elements and keys of the open containers
    std::unordered_map<std::string, Node*> keys_;
    Node* literals_[3] = {nullptr, nullptr, nullptr};
    std::string buffer_;
    unsigned steps_ = 0;

    bool fail(const char* what);
    bool fail(const char* what, const unsigned char* at);
    void skipSpace();
    bool expect(unsigned char c, const char* what);
    Node* value();
    Node* string();
    Node* key();
    Node* number();
    Node* literal();
    bool stringBytes();
    bool escape();
    bool unicodeEscape();
    Node* closeArray();
    Node* closeObject();
    Node* afterValue(Node* v, bool* done);
};

Reader::~Reader() {
    for (Node* n : elements_) releaseTree(n);
    for (auto& k : keys_) releaseTree(k.second);
    for (Node* n : literals_)
        if (n) releaseTree(n);
}

// The message names the line and the column (in characters) of `at`.
bool Reader::fail(const char* what, const unsigned char* at) {
    if (failed_) return false;
    failed_ = true;
    if (abandoning()) return false;  // Ctrl-C: no message of ours
    size_t line = 1, column = 1;
    for (const unsigned char* q = start_; q < at;) {
        if (*q == '\n') {
            ++line;
            column = 1;
            ++q;
        } else {
            q += utf8::sequenceLength(q, size_t(end_ - q));
            ++column;
        }
    }
    if (source_)
        printMessage("JSON error in %s at line %zu, column %zu: %s\n", source_, line, column, what);
    else
        printMessage("JSON error at line %zu, column %zu: %s\n", line, column, what);
    return false;
}

bool Reader::fail(const char* what) { return fail(what, p_); }

void Reader::skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

bool Reader::expect(unsigned char c, const char* what) {
    skipSpace();
    if (p_ < end_ && *p_ == c) {
        ++p_;
        return true;
    }
    return fail(what);
}

// The bytes of a string after its opening quote, unescaped into buffer_,
// up to and past the closing quote.
bool Reader::stringBytes() {
    buffer_.clear();
    for (;;) {
        const unsigned char* run = p_;
        while (p_ < end_ && *p_ >= 0x20 && *p_ != '"' && *p_ != '\\' && *p_ < 0x80) ++p_;
        buffer_.append(reinterpret_cast<const char*>(run), size_t(p_ - run));
        if (p_ == end_) return fail("the text ends inside a string");
        unsigned char c = *p_;
        if (c == '"') {
            ++p_;
            return true;
        }
        if (c == '\\') {
            if (!escape()) return false;
        } else if (c < 0x20) {
            return fail("a control character in a string must be written as an escape");
        } else {
            size_t n = utf8::sequenceLength(p_, size_t(end_ - p_));
            if (n == 1) return fail("a byte that is not UTF-8");
            buffer_.append(reinterpret_cast<const char*>(p_), n);
            p_ += n;
        }
    }
}

bool Reader::escape() {
    const unsigned char* at = p_;
    if (++p_ == end_) return fail("the text ends inside a string");
    char c;
    switch (*p_) {
    case '"': c = '"'; break;
    case '\\': c = '\\'; break;
    case '/': c = '/'; break;
    case 'b': c = '\b'; break;
    case 'f': c = '\f'; break;
    case 'n': c = '\n'; break;
    case 'r': c = '\r'; break;
    case 't': c = '\t'; break;
    case 'u': ++p_; return unicodeEscape();
    default: return fail("an unknown escape in a string", at);
    }
    buffer_.push_back(c);
    ++p_;
    return true;
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at p (fewer than four are there when avail < 4), or -1.
long hexQuad(const unsigned char* p, size_t avail) {
    if (avail < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        int h = hexValue(p[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// After "\u": a code point, a surrogate pair written as two escapes, or a
// lone surrogate (kept in its three-byte form). U+0000 becomes C0 80, as
// no text holds a zero byte.
bool Reader::unicodeEscape() {
    long c = hexQuad(p_, size_t(end_ - p_));
    if (c < 0) return fail("\\u needs four hex digits");
    p_ += 4;
    if (c >= 0xD800 && c <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        long low = hexQuad(p_ + 2, size_t(end_ - p_ - 2));
        if (low >= 0xDC00 && low <= 0xDFFF) {
            p_ += 6;
            appendUtf8(buffer_, uint32_t(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00)));
            return true;
        }
    }
    if (c == 0) {
        buffer_.append("\xC0\x80");
        return true;
    }
    appendUtf8(buffer_, uint32_t(c));
    return true;
}

Node* Reader::string() {
    ++p_;  // the opening quote
    if (!stringBytes()) return nullptr;
    return newAtom(buffer_.data(), buffer_.size(), DONE, 0);
}

Node* Reader::key() {
    skipSpace();
    if (p_ == end_ || *p_ != '"') {
        fail(p_ < end_ && *p_ == '}' ? "a ',' in an object must be followed by a member"
                                     : "expected a string key");
        return nullptr;
    }
    ++p_;
    if (!stringBytes()) return nullptr;
    if (buffer_.size() > SHARED_KEY_LENGTH) return newAtom(buffer_.data(), buffer_.size(), DONE, 0);
    auto found = keys_.find(buffer_);
    if (found == keys_.end())
        found = keys_.emplace(buffer_, newAtom(buffer_.data(), buffer_.size(), DONE, 0)).first;
    return shareNode(found->second);
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A digit string's atom, leading zeros dropped (at least one digit stays).
Node* integerAtom(const char* digits, size_t n, uint16_t sign) {
    while (n > 1 && *digits == '0') ++digits, --n;
    uint16_t kind = uint16_t(K_NUMBER | (digits[0] == '0' ? uint16_t(K_ZERO) : sign));
    return newAtom(digits, n, DONE, kind);
}

uint64_t gcd64(uint64_t a, uint64_t b) {
    while (b) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// digits / 10^k in lowest terms, for digits not all zero.
Node* decimalFraction(const std::string& digits, long k, uint16_t sign) {
    if (digits.size() <= 18 && k <= 18) {
        uint64_t num = std::stoull(digits), den = 1;
        for (long i = 0; i < k; ++i) den *= 10;
        uint64_t g = gcd64(num, den);
        num /= g, den /= g;
        std::string text = std::to_string(num);
        uint16_t kind = uint16_t(K_NUMBER | sign);
        if (den != 1) {
            text += '/';
            text += std::to_string(den);
            kind |= K_FRACTION;
        }
        return newAtom(text.data(), text.size(), DONE, kind);
    }
    Node* n = integerAtom(digits.data(), digits.size(), 0);
    std::string power(size_t(k) + 1, '0');
    power[0] = '1';
    Node* d = newAtom(power.data(), power.size(), DONE, K_NUMBER);
    Node* q = numberDivide(n, d);
    releaseTree(n);
    releaseTree(d);
    setFlags(q, DONE);
    if (sign) setKind(q, q->kind | K_NEGATIVE);
    return q;
}

Node* Reader::number() {
    const unsigned char* begin = p_;
    uint16_t sign = 0;
    if (*p_ == '-') {
        sign = K_NEGATIVE;
        if (++p_ == end_ || !isDigit(*p_)) {
            fail("a '-' must be followed by a digit");
            return nullptr;
        }
    }
    const unsigned char* intStart = p_;
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && isDigit(*p_)) {
            fail("a number does not start with 0 followed by more digits", intStart);
            return nullptr;
        }
    } else {
        while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    const unsigned char* intEnd = p_;
    const unsigned char* fracStart = p_;
    const unsigned char* fracEnd = p_;
    if (p_ < end_ && *p_ == '.') {
        fracStart = ++p_;
        while (p_ < end_ && isDigit(*p_)) ++p_;
        fracEnd = p_;
        if (fracStart == fracEnd) {
            fail("a '.' in a number must be followed by a digit");
            return nullptr;
        }
    }
    long exponent = 0;
    bool hugeExponent = false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        bool negative = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
        if (p_ == end_ || !isDigit(*p_)) {
            fail("an exponent must have a digit");
            return nullptr;
        }
        for (; p_ < end_ && isDigit(*p_); ++p_) {
            if (exponent < 1000000000L)
                exponent = exponent * 10 + (*p_ - '0');
            else
                hugeExponent = true;
        }
        if (negative) exponent = -exponent;
    }
    // The common case: an integer as written.
    if (fracStart == fracEnd && exponent == 0 && !hugeExponent && !(sign && *intStart == '0'))
        return integerAtom(reinterpret_cast<const char*>(intStart), size_t(intEnd - intStart), sign);
    std::string digits(reinterpret_cast<const char*>(intStart), size_t(intEnd - intStart));
    digits.append(reinterpret_cast<const char*>(fracStart), size_t(fracEnd - fracStart));
    size_t lead = digits.find_first_not_of('0');
    bool zero = lead == std::string::npos;
    long e = exponent - long(fracEnd - fracStart);
    if (!zero) {
        digits.erase(0, lead);
        size_t last = digits.find_last_not_of('0');
        e += long(digits.size() - 1 - last);
        digits.erase(last + 1);
    }
    // -0 is no rational, and a vast exponent no atom of sensible size: both
    // keep their text, as «(=-0)» or «(=1e99999)».
    if ((zero && sign) ||
        (!zero && (hugeExponent || e > EXACT_EXPONENT_LIMIT || e < -EXACT_EXPONENT_LIMIT))) {
        Node* text = newAtom(reinterpret_cast<const char*>(begin), size_t(p_ - begin), DONE, 0);
        return newOperator(OpDefine, DONE, shareNode(constEmpty), text);
    }
    if (zero) return integerAtom("0", 1, 0);
    if (e >= 0) {
        digits.append(size_t(e), '0');
        return integerAtom(digits.data(), digits.size(), sign);
    }
    return decimalFraction(digits, -e, sign);
}

// true, false and null: one node each per document, shared.
Node* Reader::literal() {
    static const char* const words[3] = {"true", "false", "null"};
    for (int i = 0; i < 3; ++i) {
        size_t n = strlen(words[i]);
        if (size_t(end_ - p_) >= n && memcmp(p_, words[i], n) == 0) {
            p_ += n;
            if (!literals_[i])
                literals_[i] = newOperator(OpDefine, DONE, shareNode(constEmpty), newAtom(words[i], DONE, 0));
            return shareNode(literals_[i]);
        }
    }
    fail("expected a value");
    return nullptr;
}

// A value that is complete at once; for '[' and '{' a frame is opened and
// null returned with failed_ clear.
Node* Reader::value() {
    skipSpace();
    if (p_ == end_) {
        fail(frames_.empty() ? "the text holds no value" : "the text ends where a value is expected");
        return nullptr;
    }
    switch (*p_) {
    case '"': return string();
    case '[':
    case '{': {
        bool object = *p_ == '{';
        ++p_;
        frames_.push_back({object, elements_.size()});
        return nullptr;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return number();
    default: return literal();
    }
}

// «(.e1,...,en,)» from the elements of the closing frame.
Node* Reader::closeArray() {
    size_t first = frames_.back().firstElement;
    frames_.pop_back();
    Node* chain = shareNode(constEmpty);
    for (size_t i = elements_.size(); i-- > first;) chain = newOperator(OpComma, DONE, elements_[i], chain);
    elements_.resize(first);
    return newOperator(OpDot, DONE, shareNode(constEmpty), chain);
}

// «(=m1 m2 ... mn)»: the members as a blank list (one member alone, none as
// the empty atom).
Node* Reader::closeObject() {
    size_t first = frames_.back().firstElement;
    frames_.pop_back();
    Node* content;
    if (elements_.size() == first) {
        content = shareNode(constEmpty);
    } else {
        content = elements_.back();
        for (size_t i = elements_.size() - 1; i-- > first;)
            content = newOperator(OpBlank, DONE, elements_[i], content);
    }
    elements_.resize(first);
    return newOperator(OpDefine, DONE, shareNode(constEmpty), content);
}

// A finished value goes into the open container (a member when that is an
// object, with the key waiting on the element stack); then the separator.
// Returns the next finished value when the container closes with it, else
// null. *done is set when v was the whole document.
Node* Reader::afterValue(Node* v, bool* done) {
    if (frames_.empty()) {
        *done = true;
        return v;
    }
    if (frames_.back().object) {
        Node* k = elements_.back();
        elements_.back() = newOperator(OpDefine, DONE, k, v);
    } else {
        elements_.push_back(v);
    }
    skipSpace();
    bool object = frames_.back().object;
    if (p_ < end_ && *p_ == ',') {
        ++p_;
        if (object) {
            Node* k = key();
            if (!k) return nullptr;
            elements_.push_back(k);
            if (!expect(':', "expected ':' after a key")) return nullptr;
        } else {
            skipSpace();
            if (p_ < end_ && *p_ == ']') {
                fail("a ',' in an array must be followed by a value");
                return nullptr;
            }
        }
        return nullptr;
    }
    if (p_ < end_ && *p_ == (object ? '}' : ']')) {
        ++p_;
        return object ? closeObject() : closeArray();
    }
    fail(object ? "expected ',' or '}' after a member" : "expected ',' or ']' after an element");
    return nullptr;
}

Node* Reader::document() {
    for (;;) {
        if (++steps_ == ABANDON_CHECK_STEPS) {
            steps_ = 0;
            if (abandoning()) return nullptr;
        }
        Node* v = value();
        if (!v && failed_) return nullptr;
        if (!v) {
            // A container opened: it may close at once, else its first
            // member's key comes next.
            skipSpace();
            bool object = frames_.back().object;
            if (p_ < end_ && *p_ == (object ? '}' : ']')) {
                ++p_;
                v = object ? closeObject() : closeArray();
            } else if (object) {
                Node* k = key();
                if (!k) return nullptr;
                elements_.push_back(k);
                if (!expect(':', "expected ':' after a key")) return nullptr;
                continue;
            } else {
                continue;
            }
        }
        bool done = false;
        while (v) {
            Node* next = afterValue(v, &done);
            if (done) {
                skipSpace();
                if (p_ != end_) {
                    releaseTree(next);
                    fail("more text after the value");
                    return nullptr;
                }
                return next;
            }
            v = next;
        }
        if (failed_) return nullptr;
    }
}

}  // namespace

Node* readJson(const char* text, size_t length, const char* source) {
    Reader reader(text, length, source);
    return reader.document();
}
