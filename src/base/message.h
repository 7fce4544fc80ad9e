// Diagnostics: the error stream (standard error, or the file chosen in the
// reader's error dialogue) and printMessage, which every subsystem uses to
// write to it.
#pragma once

#include <cstdio>

#include "base/state.h"

// Formats a diagnostic and writes it, whole, to errorStream; returns the
// number of characters, or 0 when there is no errorStream.
int printMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
