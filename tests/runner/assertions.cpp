// Failure construction for the check assertions.
#include "runner/assertions.hpp"

namespace kiv::check {

void fail(std::string message, std::source_location where) {
    throw CheckFailure(std::move(message), where);
}

std::string equality_report(const std::string& left, const std::string& right) {
    return "assertion failed: left == right\n  left: " + left + "\n right: " + right;
}

}  // namespace kiv::check
