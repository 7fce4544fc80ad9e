// Fuzz target for the number routines: two rationals made from the input
// bytes go through every operation, and each result is checked against a
// plain signed decimal reference written here (schoolbook sums and
// products; quotients checked by multiplying back). Results must be in
// normal form and no block may be left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "algebra/number.h"
#include "base/abandon.h"
#include "fuzz_options.h"
#include "store/store.h"

namespace {

// ---- reference: signed integers as decimal digit strings --------------------

struct Int {
    // Zero must have negative false: compare looks at the signs first and would call -0 and 0
    // different. add and multiply both keep this rule.
    bool negative = false;
    std::string digits = "0";  // no leading zeros
};

// An empty or all-zero string gives "0", and "007" gives "7".
std::string trimmed(std::string d) {
    size_t k = d.find_first_not_of('0');
    return k == std::string::npos ? "0" : d.substr(k);
}

// Relies on there being no leading zeros: the longer string is then the larger number, and for
// equal lengths text order is numeric order.
int compareMagnitude(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return (c > 0) - (c < 0);
}

std::string addMagnitude(const std::string& a, const std::string& b) {
    std::string r;
    int carry = 0;
    // The carry keeps the loop going past both operands: 99 + 1 pushes 0, 0 and then 1, which
    // reversed is 100.
    for (size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
        int s = carry;
        if (i < a.size()) s += a[a.size() - 1 - i] - '0';
        if (i < b.size()) s += b[b.size() - 1 - i] - '0';
        r.push_back(char('0' + s % 10));
        carry = s / 10;
    }
    return trimmed(std::string(r.rbegin(), r.rend()));
}

// a - b for a >= b.
std::string subtractMagnitude(const std::string& a, const std::string& b) {
    std::string r;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // s lies between -10 and 9, so adding 10 before the remainder always gives a digit. For 12
        // - 5, the units give -3, stored as 7 with a borrow; the tens give 0, and trimming turns
        // "07" into "7".
        int s = a[a.size() - 1 - i] - '0' - borrow;
        if (i < b.size()) s -= b[b.size() - 1 - i] - '0';
        borrow = s < 0;
        r.push_back(char('0' + (s + 10) % 10));
    }
    return trimmed(std::string(r.rbegin(), r.rend()));
}

// Schoolbook on nine-digit groups (limbs of 10^9, least significant first):
// the reference stays simple but costs 81 times fewer steps than digit by
// digit, which matters for operands of thousands of digits.
std::vector<uint64_t> groupsOf(const std::string& d) {
    std::vector<uint64_t> g;
    // Groups are cut from the end, so only the last one pushed can be short: "12345678901" gives
    // 345678901, then 12.
    for (size_t end = d.size(); end > 0; end = end > 9 ? end - 9 : 0) {
        size_t begin = end > 9 ? end - 9 : 0;
        g.push_back(std::stoull(d.substr(begin, end - begin)));
    }
    return g;
}

std::string multiplyMagnitude(const std::string& a, const std::string& b) {
    std::vector<uint64_t> x = groupsOf(a), y = groupsOf(b);
    std::vector<uint64_t> acc(x.size() + y.size() + 1, 0);
    for (size_t i = 0; i < x.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < y.size(); ++j) {
            uint64_t t = acc[i + j] + x[i] * y[j] + carry;  // below 10^18 + 2*10^9
            acc[i + j] = t % 1000000000u;
            carry = t / 1000000000u;
        }
        // Earlier rows have not reached this limb, so it is still zero and takes the whole carry,
        // which is below 10^9.
        for (size_t k = i + y.size(); carry; ++k) {
            uint64_t t = acc[k] + carry;
            acc[k] = t % 1000000000u;
            carry = t / 1000000000u;
        }
    }
    std::string r;
    char group[16];
    for (size_t k = acc.size(); k-- > 0;) {
        // Padding to nine digits keeps the zeros inside the number: limbs 5 and 1 print as
        // 000000001 and 000000005, in all 1000000005 once trimmed.
        snprintf(group, sizeof group, "%09llu", (unsigned long long)acc[k]);
        r += group;
    }
    return trimmed(r);
}

// With unlike signs the smaller magnitude is taken from the larger, whose sign the result gets: -5
// + 3 gives -2.
Int add(const Int& x, const Int& y) {
    Int r;
    if (x.negative == y.negative) {
        r.digits = addMagnitude(x.digits, y.digits);
        r.negative = x.negative;
    } else if (compareMagnitude(x.digits, y.digits) >= 0) {
        r.digits = subtractMagnitude(x.digits, y.digits);
        r.negative = x.negative;
    } else {
        r.digits = subtractMagnitude(y.digits, x.digits);
        r.negative = y.negative;
    }
    // Without this, -5 + 5 would take the sign of x and become a negative zero.
    if (r.digits == "0") r.negative = false;
    return r;
}

Int multiply(const Int& x, const Int& y) {
    Int r;
    r.digits = multiplyMagnitude(x.digits, y.digits);
    r.negative = r.digits != "0" && x.negative != y.negative;
    return r;
}

int compare(const Int& x, const Int& y) {
    if (x.negative != y.negative) return x.negative ? -1 : 1;
    int c = compareMagnitude(x.digits, y.digits);
    return x.negative ? -c : c;
}

bool operator==(const Int& x, const Int& y) { return compare(x, y) == 0; }

// A rational as numerator and positive denominator (not necessarily reduced).
struct Rational {
    Int num;
    Int den;
};

bool equal(const Rational& a, const Rational& b) { return multiply(a.num, b.den) == multiply(b.num, a.den); }

int compare(const Rational& a, const Rational& b) {
    return compare(multiply(a.num, b.den), multiply(b.num, a.den));
}

[[noreturn]] void fail(const char* what, const Node* x, const Node* y, const Node* r) {
    fprintf(stderr, "%s: x=%s%s y=%s%s result=%s%s\n", what, (x->kind & K_NEGATIVE) ? "-" : "", textOf(x),
            (y->kind & K_NEGATIVE) ? "-" : "", textOf(y), r && (r->kind & K_NEGATIVE) ? "-" : "",
            r ? textOf(r) : "");
    abort();
}

// Reads a result atom, checking its header and normal form.
Rational valueOf(const Node* a, const Node* x, const Node* y) {
    const char* t = textOf(a);
    const char* slash = strchr(t, '/');
    std::string num = slash ? std::string(t, size_t(slash - t)) : std::string(t);
    std::string den = slash ? std::string(slash + 1) : std::string("1");
    bool digitsOnly = !num.empty() && !den.empty() &&
                      num.find_first_not_of("0123456789") == std::string::npos &&
                      den.find_first_not_of("0123456789") == std::string::npos;
    // Comparing with the trimmed text finds leading zeros. Zero must be a plain "0", with neither
    // a slash nor the sign bit.
    if (!digitsOnly || trimmed(num) != num || trimmed(den) != den || den == "0" ||
        (num == "0" && (slash || (a->kind & K_NEGATIVE))))
        fail("not in normal form", x, y, a);
    // The kind must be what classifying the text afresh gives, with the sign as the only bit
    // allowed on top.
    if (a->kind != uint16_t(classifyNumberText(t) | (a->kind & K_NEGATIVE)))
        fail("wrong number class", x, y, a);
    return {{bool(a->kind & K_NEGATIVE), num}, {false, den}};
}

// An operand's value, read from a copy: a long operand is a result in limb
// form, and reading its own text would write the text, so that the
// operations below would no longer see it in limb form.
Rational valueOfInput(const Node* a) {
    Node* copy = copyAtom(a);
    Rational r = valueOf(copy, copy, copy);
    releaseTree(copy);
    return r;
}

// ---- inputs ---------------------------------------------------------------------

Node* integerAtom(const std::string& digits, bool negative) {
    std::string d = trimmed(digits);
    uint16_t kind = classifyNumberText(d.c_str());
    // A zero field ignores the sign bit of the input, because valueOf rejects a negative zero.
    if (negative && d != "0") kind |= K_NEGATIVE;
    return newAtom(d.c_str(), F_TRUE | F_DONE, kind);
}

// Fields separated by 0xFF; each byte of a field is one decimal digit.
std::vector<std::string> fieldsOf(const uint8_t* data, size_t size) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            // A fourth separator ends the reading and the rest of the input is ignored. Fields
            // that never came are left empty by the resize below, and trimmed later turns them
            // into 0.
            if (fields.size() == 4) break;
            fields.emplace_back();
        } else {
            fields.back().push_back(char('0' + data[i] % 10));
        }
    }
    fields.resize(4);
    return fields;
}

// numerator / denominator through numberDivide, so the operand is in
// normal form; a zero denominator stands for 1.
Node* rationalAtom(const std::string& num, const std::string& den, bool negative) {
    Node* n = integerAtom(num, negative);
    if (trimmed(den) == "0" || trimmed(den) == "1") return n;
    Node* d = integerAtom(den, false);
    Node* r = numberDivide(n, d);
    releaseTree(n);
    releaseTree(d);
    return r;
}

bool isZero(const Rational& r) { return r.num.digits == "0"; }
bool isInteger(const Rational& r) { return r.den.digits == "1"; }

void check(const Node* x, const Node* y) {
    Rational a = valueOfInput(x), b = valueOfInput(y);

    Node* s = numberAdd(x, y);
    Rational sum{add(multiply(a.num, b.den), multiply(b.num, a.den)), multiply(a.den, b.den)};
    if (!equal(valueOf(s, x, y), sum)) fail("sum", x, y, s);
    releaseTree(s);

    Node* p = numberMultiply(x, y);
    Rational product{multiply(a.num, b.num), multiply(a.den, b.den)};
    if (!equal(valueOf(p, x, y), product)) fail("product", x, y, p);
    releaseTree(p);

    Node* q = numberDivide(x, y);
    if (isZero(b)) {
        bool failingZero = q->flags == F_DONE && strcmp(textOf(q), "0") == 0;
        if (isZero(a) ? false : !failingZero) fail("division by zero", x, y, q);
    } else {
        Rational quotient = valueOf(q, x, y);
        if (!equal({multiply(quotient.num, b.num), multiply(quotient.den, b.den)}, a))
            fail("quotient", x, y, q);
    }
    releaseTree(q);

    uint16_t c = numberCompare(x, y);
    int expected = compare(a, b);
    if (c != (expected < 0 ? K_NEGATIVE : expected == 0 ? K_ZERO : 0)) fail("compare", x, y, nullptr);

    Node* den = numberDenominator(x);
    Rational d = valueOf(den, x, y);
    if (!isInteger(d) || d.num.negative || !(d.num == a.den)) fail("denominator", x, y, den);
    releaseTree(den);

    // Euclidean division on integers: x = q*y + r with 0 <= r < |y|.
    if (isInteger(a) && isInteger(b) && !isZero(b)) {
        Node* iq = numberIntegerDivide(x, y);
        Node* r = numberModulo(x, y);
        Rational quo = valueOf(iq, x, y), rem = valueOf(r, x, y);
        Int absY{false, b.num.digits};
        if (!isInteger(quo) || !isInteger(rem) || rem.num.negative || compare(rem.num, absY) >= 0 ||
            !(add(multiply(quo.num, b.num), rem.num) == a.num))
            fail("euclidean division", x, y, r);
        releaseTree(iq);
        releaseTree(r);
    }
}

bool ready = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!ready) {
        createPools();
        buildStartupConstants();
        ready = true;
    }
    if (size == 0) return 0;
    // The number routines give up once a computation is abandoned, and the
    // fuzzing build abandons one whose step allowance is spent: every input
    // has an allowance no input of the target can spend.
    baseState.fuzzStepsLeft = 1L << 40;
    baseState.abandonReason = ABANDON_NONE;
    uint8_t signs = data[0];
    std::vector<std::string> f = fieldsOf(data + 1, size - 1);
    long before = storeState.liveBlocks;
    Node* x = rationalAtom(f[0], f[1], signs & 1);
    Node* y = rationalAtom(f[2], f[3], signs & 2);
    check(x, y);
    if (signs & 4) check(y, x);
    if (signs & 8) check(x, x);
    releaseTree(x);
    releaseTree(y);
    if (storeState.liveBlocks != before) {
        fprintf(stderr, "blocks leaked: %ld\n", storeState.liveBlocks - before);
        abort();
    }
    return 0;
}
