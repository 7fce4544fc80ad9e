// The 16-bit decimal reader and writer that the memory built-ins use for
// block identifiers.
#include "builtins/text.h"

uint16_t readDecimal(const char* text) {
    uint16_t value = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        value = static_cast<uint16_t>(value * 10 + (*p - '0'));
    return value;
}

void writeDecimal(char* buffer, uint16_t value) {
    char digits[6];
    int n = 0;
    for (; value; value /= 10) digits[n++] = static_cast<char>('0' + value % 10);
    while (n) *buffer++ = digits[--n];
    *buffer = 0;
}
