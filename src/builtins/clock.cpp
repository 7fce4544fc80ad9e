// The interpreter's clock: milliseconds since the program started, and the
// waiting time that get$ takes off it.
#include "builtins/clock.h"

#include <chrono>

namespace {

const auto programStart = std::chrono::steady_clock::now();

}  // namespace

long elapsedMilliseconds() {
    auto elapsed = std::chrono::steady_clock::now() - programStart;
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
