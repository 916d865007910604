// The one exception kiv throws: a condition without which the running operation cannot go on
// (the kiv home cannot be found or created, the clock stands before 1970). Its message is a fixed
// text, ": ", and the cause. Everything else is reported through result values.
#pragma once

#include <stdexcept>
#include <string>

namespace kiv {

class FatalStop : public std::runtime_error {
  public:
    FatalStop(const std::string& what, const std::string& cause)
        : std::runtime_error(what + ": " + cause) {}
};

}  // namespace kiv
