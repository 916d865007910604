// A throwaway kiv home for one benchmark, filled with perches the way owls leave them.
#pragma once

#include <filesystem>
#include <string>

namespace kiv::bench {

namespace fs = std::filesystem;

/// A fresh home under the temporary directory, removed when it goes. Benchmarks keep one per
/// shape for the whole run (an operation and its floor then read the very same files) and name it
/// with use() before they time anything.
class ScratchHome {
  public:
    explicit ScratchHome(const std::string& tag);
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    /// Points KIV_HOME here.
    void use() const;
    const fs::path& home() const { return home_; }
    fs::path owlery() const { return home_ / "owlery"; }

  private:
    fs::path home_;
};

/// The info.json of a live owl whose pid is this process.
std::string live_info_text(const std::string& id);

/// <owlery>/<id> with `ready` and the live info.json of `id`.
void make_live_perch(const fs::path& owlery, const std::string& id);

/// Perches owl-00000 .. owl-<count-1>, each as make_live_perch lays it out, and, when
/// `messages` is above 0, a spool holding that many pending messages (written in one quick
/// transaction, not through kiv).
void fill_owlery(const fs::path& owlery, int count, int messages);

/// Removes spool.db and its log files from every perch, as before a first run.
void remove_spools(const fs::path& owlery);

}  // namespace kiv::bench
