// The parser: trees from text in the internal lexical form, read as one
// text or as a list of pieces, and expression templates with placeholders.
//
// Internal lexical form: operators and parentheses as themselves, 0x20 the
// blank operator, 0x0E/0x0F the log and derivative operators, bytes
// 0x80+ch a literal ch, ESCAPE_BYTE b the character b|0x80, and bytes 1-6 at
// the start of an operand the trees in templateArgs[1..6].
#pragma once

#include <cstdint>

#include "reader/state.h"
#include "store/store.h"

constexpr unsigned char LITERAL_BIT = 0x80;
constexpr unsigned char ESCAPE_BYTE = 0x7F;

// (The trees placeholders 1 to 6 stand for are readerState.templateArgs.)

// Releases the tree in *slot and parses the null-ended fragment list into
// it. Returns the character that ended the expression, 0 at end of input.
int parseInto(Node** slot, const char* const* fragments);
// Parses a template; when `replaced` is given, the result takes its place:
// its flags are merged into the result and it is released (consumed).
Node* parseTemplate(Node* replaced, const char* const* fragments);
// parseTemplate of a single text.
Node* parseTemplateText(Node* replaced, const char* text);
// As parseTemplate over a null-terminated array of texts.
Node* parseStringArray(Node* replaced, const char* const* texts);
// Parses the reader's pieces into *slot (releasing its old tree). Every
// piece before the last is a block from allocateBlock and is freed as the
// parser moves past it; the last (the reader's working area) is not.
int parseChunks(Node** slot, char** chunks);

// A result in *slot replaces a node whose flags were `flags`: carries over
// negation, fence and the comparison prefixes.
void mergeResultFlags(Node** slot, uint16_t flags);
// Replaces the node in *slot by a share of value, merged with its flags.
void replaceShared(Node** slot, Node* value);
