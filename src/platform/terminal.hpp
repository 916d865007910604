// Whether standard output is an interactive terminal (for colored reports).
#pragma once

namespace kiv::platform {

bool stdout_is_terminal();

}  // namespace kiv::platform
