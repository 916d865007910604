// Assertions for checks: each failure throws CheckFailure with its message and the position of
// the assertion in the check's source file, which the runner reports as the check's failure.
//
// The macros take their position from std::source_location, which g++ places at the macro name,
// so a report points at the column where the assertion is written.
#pragma once

#include <exception>
#include <expected>
#include <source_location>
#include <sstream>
#include <string>
#include <utility>

namespace kiv::check {

class CheckFailure : public std::exception {
  public:
    CheckFailure(std::string message, std::source_location where)
        : message_(std::move(message)), where_(where) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }
    const std::source_location& where() const { return where_; }

  private:
    std::string message_;
    std::source_location where_;
};

[[noreturn]] void fail(std::string message, std::source_location where);

// The report of a failed equality: both values, left then right.
std::string equality_report(const std::string& left, const std::string& right);

template <typename T>
std::string describe(const T& value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

template <typename L, typename R>
void assert_equal(const L& left, const R& right, std::source_location where) {
    if (!(left == right)) fail(equality_report(describe(left), describe(right)), where);
}

// The value of a result that must have succeeded; an error ends the check with its text.
template <typename T, typename E>
T unwrap(const std::expected<T, E>& result, std::source_location where) {
    if (!result) fail("result is an error: " + describe(result.error()), where);
    return *result;
}

}  // namespace kiv::check

// Fails with "assertion failed: " and the condition exactly as written.
#define KIV_ASSERT(condition)                                                                     \
    do {                                                                                          \
        if (!(condition))                                                                         \
            ::kiv::check::fail("assertion failed: " #condition, std::source_location::current()); \
    } while (false)

// Fails with the given message.
#define KIV_ASSERT_MSG(condition, message)                                                \
    do {                                                                                  \
        if (!(condition)) ::kiv::check::fail((message), std::source_location::current()); \
    } while (false)

#define KIV_ASSERT_EQ(left, right) \
    ::kiv::check::assert_equal((left), (right), std::source_location::current())

#define KIV_UNWRAP(result) ::kiv::check::unwrap((result), std::source_location::current())
