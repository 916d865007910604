// The kiv home, the owlery and status directories, and the owl id rule.
#include "common/owlery.hpp"

#include "common/fatal_stop.hpp"
#include "platform/os.hpp"
#include "platform/utf8.hpp"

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
std::optional<std::string> nonempty_text(const platform::EnvValue& value) {
    auto text = platform::env_text(value);
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace

namespace {

// Windows opens these names (whatever follows a dot, and whatever their case) as devices.
bool is_reserved_device_name(std::string_view id) {
    std::string_view stem = id.substr(0, id.find('.'));
    while (stem.ends_with(' ')) stem.remove_suffix(1);
    static constexpr std::string_view kDevices[] = {"con", "prn",    "aux",
                                                    "nul", "conin$", "conout$"};
    for (const auto device : kDevices)
        if (platform::equals_ignoring_ascii_case(stem, device)) return true;
    // COM0-COM9 and LPT0-LPT9, also with the superscript digits Windows reads as 1, 2 and 3.
    if (stem.size() < 4) return false;
    const std::string_view prefix = stem.substr(0, 3);
    if (!platform::equals_ignoring_ascii_case(prefix, "com") &&
        !platform::equals_ignoring_ascii_case(prefix, "lpt"))
        return false;
    const std::string_view digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
           digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, encoded C2 80 to C2 9F).
bool has_control_character(std::string_view id) {
    for (std::size_t i = 0; i < id.size(); ++i) {
        const auto byte = static_cast<unsigned char>(id[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

bool is_valid_owl_id(std::string_view id) {
    // A NUL would cut the path short in the system call ("..\0x" would name the home), and bytes
    // that are not UTF-8 have no file name on Windows: neither can name a perch. The rest are
    // the names Windows would read as another file than the one written (a trailing dot or
    // space is trimmed, so "a." is "a" and "..." is the owlery itself), as a device, or not
    // at all; they are refused everywhere so that an id names the same perch on every system.
    return !id.empty() && id != "." && id != ".." && platform::is_valid_utf8(id) &&
           id.find_first_of("\\/:<>\"|?*") == std::string_view::npos &&
           !has_control_character(id) && !id.ends_with('.') && !id.ends_with(' ') &&
           !is_reserved_device_name(id);
}

Path default_home_windows(const EnvReader& env) {
    if (const auto local = nonempty_text(env("LOCALAPPDATA")))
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
    if (const auto data = nonempty_text(env("XDG_DATA_HOME"))) {
        const Path path = platform::path_from_utf8(*data);
        // The XDG convention ignores a relative value.
        if (path.is_absolute()) return path / "kiv";
    }
    const platform::EnvValue home = env("HOME");
    const auto text = nonempty_text(home);
    if (!text) throw FatalStop("HOME must be set", why_unusable("HOME", home));
    return platform::path_from_utf8(*text) / ".local" / "share" / "kiv";
}

Path home_dir() {
    if (const auto kiv_home = nonempty_text(platform::read_env("KIV_HOME"))) {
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
        if (!entry.is_directory) continue;
        // A name without a Unicode form, or one the id rule refuses (made outside kiv), cannot
        // be handed to the operations that take an id: they would reach another path or none.
        const auto name = platform::path_to_utf8(entry.path.filename());
        const bool addressable = name && is_valid_owl_id(*name);
        std::string id = platform::to_valid_utf8(entry.name_bytes);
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
