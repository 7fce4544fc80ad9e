// Start-up's state record.
#include "startup/state.h"

StartupState startupState;
