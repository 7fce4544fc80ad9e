// Timings of the number atoms on large work: 100000! as a loop of
// numberMultiply, the product of two million-digit integers, and the sum
// of 1/k for k = 1..10000. Each step goes through atoms, as the evaluator's
// normalisers do: operands are read from their text, results written back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "algebra/number.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Node* integerAtom(const std::string& digits) {
    return newAtom(digits.c_str(), F_TRUE | F_DONE, classifyNumberText(digits.c_str()));
}

// Replaces *accumulator by op(*accumulator, operand), releasing both inputs.
void step(Node** accumulator, Node* operand, Node* (*op)(const Node*, const Node*)) {
    Node* next = op(*accumulator, operand);
    releaseTree(operand);
    releaseTree(*accumulator);
    *accumulator = next;
}

void factorial(long n) {
    auto start = std::chrono::steady_clock::now();
    Node* f = integerAtom("1");
    for (long k = 2; k <= n; ++k) step(&f, integerAtom(std::to_string(k)), numberMultiply);
    double t = secondsSince(start);
    const char* text = textOf(f);
    printf("%ld! by numberMultiply: %.3f s (%zu digits, starts %.12s)\n", n, t, strlen(text), text);
    releaseTree(f);
}

void millionDigitProduct(size_t digits) {
    std::mt19937_64 random(1);
    std::string a(digits, '0'), b(digits, '0');
    for (size_t i = 0; i < digits; ++i) {
        a[i] = char('0' + random() % 10);
        b[i] = char('0' + random() % 10);
    }
    a[0] = b[0] = '7';
    Node* x = integerAtom(a);
    Node* y = integerAtom(b);
    auto start = std::chrono::steady_clock::now();
    Node* p = numberMultiply(x, y);
    double t = secondsSince(start);
    printf("product of two %zu-digit integers: %.3f s (%zu digits)\n", digits, t, strlen(textOf(p)));
    releaseTree(p);
    releaseTree(x);
    releaseTree(y);
}

void harmonicSum(long n) {
    auto start = std::chrono::steady_clock::now();
    Node* one = integerAtom("1");
    Node* sum = integerAtom("0");
    for (long k = 1; k <= n; ++k) {
        Node* kAtom = integerAtom(std::to_string(k));
        Node* term = numberDivide(one, kAtom);
        releaseTree(kAtom);
        step(&sum, term, numberAdd);
    }
    double t = secondsSince(start);
    const char* text = textOf(sum);
    const char* slash = strchr(text, '/');
    printf("sum of 1/k for k=1..%ld: %.3f s (numerator %ld digits, denominator %zu digits)\n", n, t,
           long(slash - text), strlen(slash + 1));
    releaseTree(sum);
    releaseTree(one);
}

}  // namespace

int main(int argc, char** argv) {
    createPools();
    buildStartupConstants();
    long n = argc > 1 ? atol(argv[1]) : 100000;
    factorial(n);
    millionDigitProduct(1000000);
    harmonicSum(10000);
    return 0;
}
