// The writer's state record.
#include "writer/state.h"

WriterState writerState;
