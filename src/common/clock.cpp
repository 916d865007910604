// The wall clock.
#include "common/clock.hpp"

#include <chrono>

#include "common/fatal_stop.hpp"

namespace kiv {

std::int64_t unix_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0)
        throw FatalStop("System clock before UNIX epoch",
                        "the clock reads " +
                            std::to_string(std::chrono::duration<double>(-since_epoch).count()) +
                            " seconds before 1970-01-01");
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

}  // namespace kiv
