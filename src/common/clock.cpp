// The wall clock.
#include "common/clock.hpp"

#include <chrono>
#include <cstdio>

#include "common/fatal_stop.hpp"

namespace kiv {

std::int64_t unix_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A negative count means the clock reads before the epoch. The cause reports that distance as
    // positive, fractional seconds.
    if (since_epoch.count() < 0)
        throw FatalStop("System clock before UNIX epoch",
                        "the clock reads " +
                            std::to_string(std::chrono::duration<double>(-since_epoch).count()) +
                            " seconds before 1970-01-01");
    // The count is not negative here, so truncating to whole seconds rounds down.
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

std::string utc_timestamp() {
    using namespace std::chrono;
    // Flooring to whole seconds first leaves the time of day without a fraction. floor<days> then
    // gives that day's UTC midnight.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    // Thirty-two bytes hold the twenty characters of a four-digit-year stamp and its NUL. snprintf
    // truncates rather than overflows.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

}  // namespace kiv
