// The reader's buffer: a working area plus the list of heap pieces that
// text moves into when the area fills. Pieces are always cut after an
// operator, a blank or a ')', the only places where the parser asks for
// the next piece, so no token is ever split between two pieces.
#include <cstdint>
#include <cstring>
#include <vector>

#include "reader/parser.h"
#include "reader/reader.h"
#include "store/census.h"

namespace {

char initialArea[WORKING_AREA_BYTES];

struct ReaderBuffer {
    char* area = initialArea;  // the working area, always the last piece
    size_t capacity = WORKING_AREA_BYTES;
    size_t position = 0;        // next byte to write in the area
    std::vector<char*> chunks;  // heap pieces in order; at parse time the
                                // area and a null end are appended
};

ReaderBuffer buffer;

inline bool isOrdinary(unsigned char byte) { return priorityTable[byte] == 32; }

// Where the last token in the area starts: just after the last byte that
// is not an ordinary character, or 0 when one token fills the area.
size_t lastTokenStart() {
    size_t b = buffer.position;
    while (b > 0 && isOrdinary(static_cast<unsigned char>(buffer.area[b - 1]))) --b;
    return b;
}

// Moves area[0, length) into a new NUL-terminated heap piece.
void movePiece(size_t length) {
    char* piece = static_cast<char*>(allocateBlock(length + 1));
    memcpy(piece, buffer.area, length);
    piece[length] = 0;
    buffer.chunks.push_back(piece);
    memmove(buffer.area, buffer.area + length, buffer.position - length);
    buffer.position -= length;
}

// One token fills the area: double the area so the token stays whole.
void growArea() {
    size_t capacity = buffer.capacity * 2;
    char* area = static_cast<char*>(allocateBlock(capacity));
    memcpy(area, buffer.area, buffer.position);
    if (buffer.area != initialArea) freeBlock(buffer.area);
    buffer.area = area;
    buffer.capacity = capacity;
}

void endBuffer() {
    if (buffer.area != initialArea) freeBlock(buffer.area);
    buffer.area = initialArea;
    buffer.capacity = WORKING_AREA_BYTES;
    buffer.position = 0;
    buffer.chunks.clear();
}

}  // namespace

void startBuffer() { endBuffer(); }

void censusReaderBuffer(StoreCensus* census) {
    if (buffer.area != initialArea) countBlock(census, buffer.area);
    for (char* piece : buffer.chunks)
        if (piece && piece != buffer.area) countBlock(census, piece);
}

void emitChar(int byte) {
    if (buffer.position == buffer.capacity) {
        size_t start = lastTokenStart();
        if (start == 0)
            growArea();
        else
            movePiece(start);
    }
    buffer.area[buffer.position++] = char(byte);
}

void emitLiteralBytes(const unsigned char* bytes, size_t n) {
    // Room for the worst case (every byte escaped) first, so the copy
    // below needs no checks.
    // The area simply grows: runs come from raw reads, which hold one token.
    while (buffer.capacity - buffer.position < 2 * n) growArea();
    char* out = buffer.area + buffer.position;
    // Plain text goes eight bytes at a time while none is 128 or above.
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
    for (size_t i = 0; i < n;) {
        uint64_t word;
        if (i + 8 <= n && (memcpy(&word, bytes + i, 8), !(word & HIGH_BITS))) {
            word |= HIGH_BITS;
            memcpy(out, &word, 8);
            i += 8, out += 8;
            continue;
        }
        unsigned char ch = bytes[i++];
        if (ch >= 128) *out++ = char(ESCAPE_BYTE);
        *out++ = char(ch | LITERAL_BIT);
    }
    buffer.position = size_t(out - buffer.area);
}

bool bufferHasText() { return !buffer.chunks.empty() || (buffer.position > 0 && buffer.area[0] != 0); }

void parseBuffer(Node** slot) {
    if (buffer.position == 0 || buffer.area[buffer.position - 1] != 0) emitChar(0);
    buffer.chunks.push_back(buffer.area);
    buffer.chunks.push_back(nullptr);
    parseChunks(slot, buffer.chunks.data());
    // parseChunks freed every heap piece; only the area is left.
    buffer.chunks.clear();
    endBuffer();
}

void discardBuffer() {
    for (char* piece : buffer.chunks) freeBlock(piece);
    buffer.chunks.clear();
    endBuffer();
}
