// Hostile input, one table: ids, perch names, info.json files, registries, spools and session
// caches made to hurt. Each row says what must happen; every row also checks that nothing in the
// home outside the owlery changed. Each row runs in a fresh scratch home.
#include <gtest/gtest.h>

#include <functional>

#include "common/registry.hpp"
#include "common/spool.hpp"
#include "owl/result_layer.hpp"
#include "support/inspect.hpp"
#include "support/temp_home.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kiv {
namespace {

// arrange may be empty: refused_id and the long-id row pass nullptr, and the test checks for this
// before calling it.
struct Row {
    std::string what;
    std::function<void(const test::TempHome&)> arrange;
    std::function<void(const test::TempHome&)> act_and_check;
};

// The exact JSON expected from send for a refused id: status NoPerch with the flag false, built
// from the id itself.
std::string json_of(const std::string& id) {
    return to_json(SendOutcome{id, SendStatus::NoPerch, false});
}

// An id that names no perch: send says no_perch, stop lists it and touches nothing, the spool
// refuses it, and the owlery stays as it was.
Row refused_id(const std::string& label, const std::string& id) {
    // The owlery tree is taken before any call and compared at the end, so any file or directory
    // the three calls create fails the row.
    return {"id " + label, nullptr, [id](const test::TempHome& home) {
                const auto before = test::tree(home.owlery());
                const auto sent = send_result(id, "a", "hi");
                ASSERT_TRUE(sent);
                EXPECT_EQ(to_json(*sent), json_of(id));
                const auto stopped = stop_result(id, false);
                ASSERT_TRUE(stopped);
                // stop still reports the id as stopped, as a list of that one id, even though no
                // perch exists for it.
                EXPECT_EQ(stopped->stopped, std::vector<std::string>{id});
                // The spool refuses the id as a path, giving InvalidPath rather than any other
                // store error.
                const auto appended = spool_append(id, "a", "hi", home.owlery());
                ASSERT_FALSE(appended);
                EXPECT_EQ(appended.error().kind, StoreError::Kind::InvalidPath);
                EXPECT_EQ(test::tree(home.owlery()), before);
            }};
}

std::vector<Row> rows() {
    std::vector<Row> table;
    // The NUL id is built with an explicit length of 3, since a plain literal would end at the
    // NUL.
    for (const auto& [label, id] : std::vector<std::pair<std::string, std::string>>{
             {"..", ".."},
             {".", "."},
             {"empty", ""},
             {"/", "/"},
             {"\\", "\\"},
             {":", ":"},
             {"a/../../x", "a/../../x"},
             {"NUL", std::string("a\0b", 3)},
             {"line feed", "a\nb"},
             {"CON", "CON"},
             {"nul.txt", "nul.txt"},
         })
        table.push_back(refused_id(label, id));

    // Here only the send status is compared, not the whole JSON. The owlery must still have no
    // entries at the end.
    table.push_back({"id of 10,000 characters", nullptr, [](const test::TempHome& home) {
                         const std::string id(10000, 'a');
                         const auto sent = send_result(id, "a", "hi");
                         ASSERT_TRUE(sent);
                         EXPECT_EQ(sent->status, SendStatus::NoPerch);
                         EXPECT_TRUE(stop_result(id, false));
                         EXPECT_FALSE(spool_append(id, "a", "hi", home.owlery()));
                         EXPECT_TRUE(test::names_in(home.owlery()).empty());
                     }});

    // write_info makes perch p and puts the given text in place of its info.json.
    const auto write_info = [](const test::TempHome& home, const std::string& text) {
        home.make_perch("p", true);
        test::write_text(home.owlery() / "p" / "info.json", text);
    };
    // A perch whose info.json cannot be read: the ready file alone makes it live; it is listed,
    // the doctor calls it stale, and stop removes it whole.
    const auto unreadable_info = [](const test::TempHome& home) {
        // The perch must be listed as online, and the doctor's JSON must name it as perch:p.
        EXPECT_EQ(list_result(false, false, false).online.size(), 1u);
        EXPECT_NE(to_json(doctor_result(false)).find("perch:p"), std::string::npos);
        EXPECT_TRUE(stop_result("p", false));
        EXPECT_FALSE(platform::path_exists(home.owlery() / "p"));
    };
    table.push_back({"info.json of 50 MB",
                     [=](const test::TempHome& home) {
                         // 50 << 20 is 52,428,800 bytes of 'x' inside one string value.
                         write_info(home, "{\"x\":\"" + std::string(50 << 20, 'x') + "\"}");
                     },
                     unreadable_info});
    table.push_back({"info.json nested a million deep",
                     [=](const test::TempHome& home) {
                         // One million '[' then one million ']' is balanced JSON, but its outer
                         // array holds a single element, not nine, so it cannot be a record.
                         write_info(home, std::string(1000000, '[') + std::string(1000000, ']'));
                     },
                     unreadable_info});
    table.push_back({"info.json that is a directory",
                     [](const test::TempHome& home) {
                         home.make_perch("p", true);
                         // A directory stands at the info.json path, so there is a name there but
                         // no file to read.
                         std::filesystem::create_directories(home.owlery() / "p" / "info.json");
                     },
                     [](const test::TempHome& home) {
                         EXPECT_EQ(list_result(false, false, false).online.size(), 1u);
                         EXPECT_TRUE(stop_result("p", false));
                         EXPECT_FALSE(platform::path_exists(home.owlery() / "p"));
                     }});
#ifndef _WIN32
    table.push_back({"info.json that is a link to /dev/zero",
                     [](const test::TempHome& home) {
                         home.make_perch("p", true);
                         // /dev/zero never ends, so this row finishes only if the reader stops
                         // before reaching the end of the stream.
                         std::filesystem::create_symlink("/dev/zero",
                                                         home.owlery() / "p" / "info.json");
                     },
                     unreadable_info});
    table.push_back({"info.json that is a FIFO",
                     [](const test::TempHome& home) {
                         home.make_perch("p", true);
                         // Opening a FIFO for reading with no writer blocks, so this row finishes
                         // only if the reader does not wait on it.
                         ASSERT_EQ(::mkfifo((home.owlery() / "p" / "info.json").c_str(), 0600), 0);
                     },
                     unreadable_info});
    table.push_back({"perch names that are not UTF-8",
                     [](const test::TempHome& home) {
                         home.make_perch("ok", true);
                         // The name holds the byte 0xFF, which is never valid UTF-8. The ready
                         // file sits beside the good perch ok.
                         std::filesystem::create_directories(home.owlery() / "bad\xff");
                         test::write_text(home.owlery() / "bad\xff" / "ready", "");
                     },
                     [](const test::TempHome& home) {
                         const auto listed = to_json(list_result(false, false, false));
                         // EF BF BD is U+FFFD in UTF-8, so the listing shows the name with its bad
                         // byte replaced.
                         EXPECT_NE(listed.find("bad\xEF\xBF\xBD"), std::string::npos) << listed;
                         EXPECT_NE(to_json(doctor_result(false)).find("perch:bad\xEF\xBF\xBD"),
                                   std::string::npos);
                         // The name cannot be given back as an id, so no spool came into it.
                         EXPECT_FALSE(
                             platform::path_exists(home.owlery() / "bad\xff" / "spool.db"));
                         // Stopping all takes both perches, ok and the non-UTF-8 one, and must
                         // leave the owlery with no entries.
                         const auto stopped = stop_result(std::nullopt, true);
                         ASSERT_TRUE(stopped);
                         EXPECT_EQ(stopped->stopped.size(), 2u);
                         EXPECT_TRUE(test::names_in(home.owlery()).empty());
                     }});
#endif

    // registered returns an arrange step. It makes perch owl and inserts a registry row for it,
    // with the given address bound as ?1, pid 1 and started 't'.
    const auto registered = [](const std::string& address) {
        return [address](const test::TempHome& home) {
            home.make_perch("owl");
            auto connection = registry_open(home.owlery());
            ASSERT_TRUE(connection);
            ASSERT_TRUE(execute(*connection,
                                "INSERT INTO agents (id, address, pid, started) VALUES "
                                "('owl', ?1, 1, 't')",
                                {std::string_view(address)}));
        };
    };
    // The address is never tried, the message lands in the spool, and the doctor calls the
    // entry stale.
    const auto never_tried = [](const test::TempHome& home) {
        // The send is queued, not refused, so the message must be found in owl's spool.
        const auto sent = send_result("owl", "a", "hi");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->status, SendStatus::Queued);
        EXPECT_EQ(test::spooled(home.owlery() / "owl"), std::vector<std::string>{"a|hi"});
        EXPECT_NE(to_json(doctor_result(false)).find("stale"), std::string::npos);
    };
    // The address is 10,000 nines, and the next row uses localhost:1, which is a name and not an
    // IP literal.
    table.push_back({"registry address of 10,000 characters", registered(std::string(10000, '9')),
                     never_tried});
    table.push_back(
        {"registry address that is a host name", registered("localhost:1"), never_tried});
    table.push_back({"registry that is not a database",
                     [](const test::TempHome& home) {
                         home.make_perch("owl");
                         // 8192 bytes of 'r' cannot be read as a SQLite database.
                         test::write_text(home.owlery() / ".registry", std::string(8192, 'r'));
                     },
                     [](const test::TempHome& home) {
                         const auto sent = send_result("owl", "a", "hi");
                         ASSERT_TRUE(sent);
                         EXPECT_EQ(sent->status, SendStatus::Queued);
                         // With its argument true, the doctor must pass the registry and describe
                         // it as empty, with no agents table.
                         EXPECT_NE(to_json(doctor_result(true))
                                       .find(R"x("registry","status":"pass","detail":"empty )x"
                                             R"x(registry (no agents table)")x"),
                                   std::string::npos);
                         // The bytes of the registry must be unchanged, so nothing wrote over the
                         // bad file.
                         EXPECT_EQ(test::read_text(home.owlery() / ".registry"),
                                   std::string(8192, 'r'));
                     }});

    // A spool that cannot take the message: send says so, list counts nothing, the doctor
    // passes it over, and the file stays as it was.
    const auto spool_refuses = [](const test::TempHome&) {
        // The send must fail outright, and its error text must say the message for p was not
        // delivered.
        const auto sent = send_result("p", "a", "hi");
        ASSERT_FALSE(sent);
        EXPECT_NE(sent.error().find("message for p was not delivered"), std::string::npos);
        const auto listed = list_result(false, false, false);
        ASSERT_EQ(listed.online.size(), 1u);
        // The perch is still listed online, but with no pending messages counted from the bad
        // spool.
        EXPECT_EQ(listed.online[0].pending, 0u);
        EXPECT_NE(
            to_json(doctor_result(false))
                .find(R"("spool capacity","status":"pass","detail":"all spools within limits")"),
            std::string::npos);
    };
    table.push_back({"spool that is not a database",
                     [](const test::TempHome& home) {
                         home.make_perch("p", true);
                         // 8192 bytes of 's' are written where spool.db would be, and cannot be
                         // read as a database.
                         test::write_text(home.owlery() / "p" / "spool.db", std::string(8192, 's'));
                     },
                     [=](const test::TempHome& home) {
                         spool_refuses(home);
                         EXPECT_EQ(test::read_text(home.owlery() / "p" / "spool.db"),
                                   std::string(8192, 's'));
                     }});
    table.push_back({"spool that is a directory",
                     [](const test::TempHome& home) {
                         home.make_perch("p", true);
                         // A directory stands at the spool.db path.
                         std::filesystem::create_directories(home.owlery() / "p" / "spool.db");
                     },
                     spool_refuses});
#ifndef _WIN32
    // Root may write anything; a read-only database is what SQLite itself refuses to write.
    table.push_back({"spool that is read-only",
                     [](const test::TempHome& home) {
                         home.make_perch("p", true);
                         // One row is written first, so the read-back below has a known first
                         // entry, old|kept.
                         ASSERT_TRUE(spool_append("p", "old", "kept", home.owlery()));
                         auto connection = spool_open("p", home.owlery());
                         // journal_mode=DELETE uses a rollback journal, so the committed rows sit
                         // in spool.db itself before the file (0444) and its directory (0555) are
                         // made read-only.
                         ASSERT_TRUE(execute_batch(*connection, "PRAGMA journal_mode=DELETE"));
                         ::chmod((home.owlery() / "p" / "spool.db").c_str(), 0444);
                         ::chmod((home.owlery() / "p").c_str(), 0555);
                     },
                     [](const test::TempHome& home) {
                         const auto sent = send_result("p", "a", "hi");
                         // Root is not held back by permission bits, so a failed send is expected
                         // only for other users.
                         if (::geteuid() != 0) {
                             EXPECT_FALSE(sent);
                         }
                         ::chmod((home.owlery() / "p").c_str(), 0755);
                         // The first row must survive whatever the send did.
                         const auto rows = test::spooled(home.owlery() / "p");
                         EXPECT_EQ(rows.front(), "old|kept");
                         // Whatever the permissions let happen, a reported success has its row.
                         if (sent) {
                             EXPECT_EQ(rows.size(), 2u);
                         }
                     }});
#endif
    // 100,000 lines with ids owl0 to owl6 in turn (i % 7). Odd lines end with CR LF and even lines
    // with LF.
    table.push_back({"session cache of 100,000 lines",
                     [](const test::TempHome& home) {
                         std::filesystem::create_directories(home.owlery());
                         std::string cache;
                         for (int i = 0; i < 100000; ++i)
                             cache += "line" + std::to_string(i) + "\towl" + std::to_string(i % 7) +
                                      (i % 2 ? "\r\n" : "\n");
                         test::write_text(home.owlery() / ".session-cache", cache);
                     },
                     [](const test::TempHome& home) {
                         ASSERT_TRUE(stop_result("owl3", false));
                         const std::string cache =
                             test::read_text(home.owlery() / ".session-cache");
                         // Lines with i % 7 == 3 are i = 3, 10, …, 99997, which is 14,286 lines.
                         // Removing them leaves 85,714, each ended by a single line feed.
                         EXPECT_EQ(std::count(cache.begin(), cache.end(), '\n'), 100000 - 14286);
                         EXPECT_EQ(cache.find("\towl3\n"), std::string::npos);
                         // Every CR from the CR LF lines must be gone, since each kept line is
                         // rewritten with LF alone.
                         EXPECT_EQ(cache.find('\r'), std::string::npos);
                     }});
    return table;
}

TEST(HostileInput, EachRowEndsAsItShouldAndTouchesNothingOutsideTheOwlery) {
    // Each row gets its own scratch home, built fresh for that iteration, so no row sees another's
    // files.
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.what);
        test::TempHome home;
        // A file outside the owlery whose content is checked after the row runs.
        test::write_text(home.home() / "precious", "keep");
        if (row.arrange) row.arrange(home);
        // outside collects every path under the home, dropping those whose relative path begins
        // with "owlery".
        const auto outside = [&] {
            std::set<std::string> paths;
            for (const auto& path : test::tree(home.home()))
                if (!path.starts_with("owlery")) paths.insert(path);
            return paths;
        };
        // The snapshot is taken after arrange, so only what act_and_check changes outside the
        // owlery is compared.
        const auto before = outside();
        row.act_and_check(home);
        auto after = outside();
        // The doctor and stop resolve the status directory, which may come into being.
        after.erase("status");
        auto expected = before;
        expected.erase("status");
        EXPECT_EQ(after, expected);
        EXPECT_EQ(test::read_text(home.home() / "precious"), "keep");
    }
}

}  // namespace
}  // namespace kiv
