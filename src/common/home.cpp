// The kiv home, the owlery and status directories, and the owl id rule.
#include "common/home.hpp"

#include "common/fatal_stop.hpp"
#include "common/utf8.hpp"
#include "platform/os.hpp"

namespace kiv {
namespace {

// Creates the directory when it does not exist; an existing path (even a regular file) is left
// as it is.
void ensure_directory(const Path& path, const char* stop_text) {
    if (platform::path_exists(path)) return;
    if (const auto error = platform::create_directories(path))
        throw FatalStop(stop_text, error.message());
}

std::string why_unusable(const std::string& name, const platform::EnvValue& value) {
    if (std::holds_alternative<platform::EnvUnset>(value)) return name + " is not set";
    if (std::holds_alternative<platform::EnvNotUnicode>(value))
        return name + " is not valid Unicode";
    return name + " is empty";
}

// The value when it is set, Unicode and not empty.
std::optional<std::string> usable(const platform::EnvValue& value) {
    auto text = platform::env_text(value);
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

bool is_valid_owl_id(std::string_view id) {
    // A NUL would cut the path short in the system call ("..\0x" would name the home), and bytes
    // that are not UTF-8 have no file name on Windows: neither can name a perch.
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos &&
           is_valid_utf8(id);
}

Path default_home_windows(const EnvReader& env) {
    if (const auto local = usable(env("LOCALAPPDATA")))
        return platform::path_from_utf8(*local) / "kiv";
    const platform::EnvValue profile = env("USERPROFILE");
    const auto text = platform::env_text(profile);
    if (!text)
        throw FatalStop("LOCALAPPDATA or USERPROFILE must be set on Windows",
                        why_unusable("USERPROFILE", profile));
    // An empty USERPROFILE is taken as it is: the home is then relative to the working directory.
    return platform::path_from_utf8(*text) / "AppData" / "Local" / "kiv";
}

Path default_home_posix(const EnvReader& env) {
    if (const auto data = usable(env("XDG_DATA_HOME"))) {
        const Path path = platform::path_from_utf8(*data);
        // The XDG convention ignores a relative value.
        if (path.is_absolute()) return path / "kiv";
    }
    const platform::EnvValue home = env("HOME");
    const auto text = usable(home);
    if (!text) throw FatalStop("HOME must be set", why_unusable("HOME", home));
    return platform::path_from_utf8(*text) / ".local" / "share" / "kiv";
}

Path home_dir() {
    if (const auto kiv_home = usable(platform::read_env("KIV_HOME"))) {
        const Path home = platform::path_from_utf8(*kiv_home);
        ensure_directory(home, "Failed to create KIV_HOME directory");
        return home;
    }
    const Path home = platform::kIsWindows ? default_home_windows(platform::read_env)
                                           : default_home_posix(platform::read_env);
    ensure_directory(home, "Failed to create kiv home directory");
    return home;
}

Path owlery_dir() {
    const Path owlery = home_dir() / "owlery";
    ensure_directory(owlery, "Failed to create owlery directory");
    return owlery;
}

Path status_dir() {
    const Path status = home_dir() / "status";
    ensure_directory(status, "Failed to create status directory");
    return status;
}

std::optional<Path> perch_in(const Path& owlery, std::string_view id) {
    if (!is_valid_owl_id(id)) return std::nullopt;
    return owlery / platform::path_from_utf8(std::string(id));
}

// The rule comes before the owlery is resolved: an invalid id creates nothing at all.
std::optional<Path> perch_dir(std::string_view id) {
    if (!is_valid_owl_id(id)) return std::nullopt;
    return perch_in(owlery_dir(), id);
}

std::optional<std::vector<PerchEntry>> list_perches(const Path& owlery) {
    auto listing = platform::list_directory(owlery);
    if (!listing) return std::nullopt;
    std::vector<PerchEntry> perches;
    for (auto& entry : *listing) {
        if (!platform::is_directory(entry.path)) continue;
        const bool addressable = platform::path_to_utf8(entry.path.filename()).has_value();
        std::string id = to_valid_utf8(entry.name_bytes);
        perches.push_back(
            {std::move(entry.path), std::move(entry.name_bytes), std::move(id), addressable});
    }
    return perches;
}

std::optional<Path> ready_path(std::string_view id) {
    auto perch = perch_dir(id);
    if (!perch) return std::nullopt;
    return *perch / "ready";
}

}  // namespace kiv
