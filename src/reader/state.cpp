// The reader's state record.
#include "reader/state.h"

ReaderState readerState;
