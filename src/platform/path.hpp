// Path: the file-system path of every layer (std::filesystem::path: UTF-16 on Windows, bytes on
// POSIX). It is named in namespace kiv because it is the vocabulary type of the whole code base,
// not a service of the platform layer; turning it to and from text is (filesystem.hpp).
#pragma once

#include <filesystem>

namespace kiv {
using Path = std::filesystem::path;
}
