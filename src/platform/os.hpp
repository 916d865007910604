// Which system the build is for, where a convention (not a system call) differs.
#pragma once

namespace kiv::platform {

#ifdef _WIN32
inline constexpr bool kIsWindows = true;
#else
inline constexpr bool kIsWindows = false;
#endif

}  // namespace kiv::platform
