/* The big-number workloads of bench/bignum/run written in C on GMP, the
 * reference for speed: each does the same work as the interpreter's
 * program and prints the same text.
 *
 *     gmp_peer fact N        N! by a loop of multiplications by 1..N
 *     gmp_peer harm N        the exact sum of 1/k for k = 1..N
 *     gmp_peer mul FILE FILE the product of the integers in two files
 */
#include <gmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* readFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) { perror(path); exit(1); }
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char* text = malloc((size_t)n + 1);
    if (!text || fread(text, 1, (size_t)n, f) != (size_t)n) { perror(path); exit(1); }
    fclose(f);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    text[n] = 0;
    return text;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "fact") == 0) {
        unsigned long n = strtoul(argv[2], 0, 10);
        mpz_t f;
        mpz_init_set_ui(f, 1);
        for (unsigned long k = 2; k <= n; ++k) mpz_mul_ui(f, f, k);
        mpz_out_str(stdout, 10, f);
        putchar('\n');
        mpz_clear(f);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "harm") == 0) {
        unsigned long n = strtoul(argv[2], 0, 10);
        mpq_t s, t;
        mpq_init(s);
        mpq_init(t);
        for (unsigned long k = 1; k <= n; ++k) {
            mpq_set_ui(t, 1, k);
            mpq_add(s, s, t);
        }
        mpq_out_str(stdout, 10, s);
        putchar('\n');
        mpq_clear(s);
        mpq_clear(t);
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "mul") == 0) {
        mpz_t a, b;
        char* ta = readFile(argv[2]);
        char* tb = readFile(argv[3]);
        mpz_init_set_str(a, ta, 10);
        mpz_init_set_str(b, tb, 10);
        free(ta);
        free(tb);
        mpz_mul(a, a, b);
        mpz_out_str(stdout, 10, a);
        putchar('\n');
        mpz_clear(a);
        mpz_clear(b);
        return 0;
    }
    fprintf(stderr, "usage: gmp_peer fact N | harm N | mul FILE FILE\n");
    return 2;
}
