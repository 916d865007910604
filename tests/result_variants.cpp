// kiv's check suite: the named checks of the result layer and the entry that runs them.
// Positions bind: check names and assertions stand where their descriptors and reports say.
#include "common/owlery.hpp"
#include "owl/result_layer.hpp"
#include "runner/assertions.hpp"
#include "runner/check_runner.hpp"
// clang-format off
#define CK static void  // a check: no arguments, no result; its name starts at column 4
using namespace kiv;
CK test_send_outcome_serializes() {
    const SendOutcome outcome{
        .target = "test",
        .status = SendStatus::NoPerch,
        .queued = false,
    };
    const std::string json = to_json(outcome);
    KIV_ASSERT(json.contains("\"target\":\"test\""));
    KIV_ASSERT(json.contains("\"status\":\"no_perch\""));
    KIV_ASSERT(json.contains("\"queued\":false"));
}



CK test_ring_outcome_serializes() {
    const RingOutcome outcome{
        .target = "target",
        .status = RingStatus::Queued,
        .reply = std::nullopt,
    };
    const std::string json = to_json(outcome);
    KIV_ASSERT(json.contains("\"status\":\"queued\""));
    KIV_ASSERT(json.contains("\"reply\":null"));
}



CK test_whoami_outcome_serializes() {
    const WhoamiOutcome outcome{
        .owl_id = "test-agent",
        .is_live = true,
    };
    const std::string json = to_json(outcome);
    KIV_ASSERT(json.contains("\"owl_id\":\"test-agent\""));
    KIV_ASSERT(json.contains("\"is_live\":true"));
}



CK test_list_outcome_serializes() {
    const ListOutcome outcome{
        .online = {ListEntry{
            .id = "agent1",
            .pending = 3,
            .state = "listener",
            .online = true,
            .is_live = false,
        }},
        .offline = {},
    };
    const std::string json = to_json(outcome);
    KIV_ASSERT(json.contains("\"id\":\"agent1\""));
    KIV_ASSERT(json.contains("\"pending\":3"));
}



CK test_stop_outcome_serializes() {
    const StopOutcome outcome{
        .stopped = {"agent1"},
        .mode = StopMode::Single,
    };
    const std::string json = to_json(outcome);
    KIV_ASSERT(json.contains("\"stopped\":[\"agent1\"]"));
    KIV_ASSERT(json.contains("\"mode\":\"single\""));
}



CK test_doctor_outcome_serializes() {
    const DoctorOutcome outcome{
        .checks = {DoctorCheck{
            .name = "test-check",
            .status = "pass",
            .detail = "all good",
        }},
        .pass_count = 1,
        .warn_count = 0,
        .fail_count = 0,
    };
    const std::string json = to_json(outcome);
    KIV_ASSERT(json.contains("\"name\":\"test-check\""));
    KIV_ASSERT(json.contains("\"pass_count\":1"));
}

// The command checks run the result operations against the real kiv home of whoever runs the
// suite: they assert only what the operations guarantee whatever else lives there.


CK test_send_result_no_perch() {
    const auto result = send_result("nonexistent-test-perch-xyz", "test-from", "hello");
    const auto outcome = KIV_UNWRAP(result);
    KIV_ASSERT_MSG(outcome.status == SendStatus::NoPerch, "assertion failed: matches!(outcome.status, SendStatus::NoPerch)");
    KIV_ASSERT(!outcome.queued);
}




CK test_send_result_empty_body() {
    const auto perch = perch_dir("test-empty-body-perch");
    if (perch) (void)platform::create_directories(*perch);
    const auto result = send_result("test-empty-body-perch", "test-from", "   ");
    // The scratch perch goes before the result is looked at, whether the check passes or not.
    if (perch) (void)platform::remove_tree(*perch);

    const auto outcome = KIV_UNWRAP(result);
    KIV_ASSERT_MSG(outcome.status == SendStatus::EmptyMessage, "assertion failed: matches!(outcome.status, SendStatus::EmptyMessage)");
}



CK test_list_result_returns_outcome() {
    const ListOutcome outcome = list_result(false, false, false);
    (void)outcome;  // returning at all is the whole requirement
}





CK test_list_result_online_only() {
    const ListOutcome outcome = list_result(true, false, false);
    for (const ListEntry& info : outcome.online) {
        // Every row of the online group says so.
        KIV_ASSERT(info.online);
    }

    KIV_ASSERT_MSG(outcome.offline.empty(), "assertion failed: outcome.offline.is_empty()");
}



CK test_doctor_result_has_checks() {
    const DoctorOutcome outcome = doctor_result(false);
    KIV_ASSERT_MSG(!outcome.checks.empty(), "doctor should have at least 1 check");
    const std::uint64_t counted = std::uint64_t{outcome.pass_count} + outcome.warn_count + outcome.fail_count;
    const std::uint64_t listed = outcome.checks.size();
    KIV_ASSERT_EQ(counted, listed);
}



CK test_doctor_result_valid_statuses() {
    const DoctorOutcome outcome = doctor_result(false);
    for (const DoctorCheck& check : outcome.checks) {
        KIV_ASSERT_MSG(check.status == "pass" || check.status == "warn" || check.status == "fail", "unexpected status: " + check.status);
    }
}






CK test_stop_result_no_args() {
    const auto result = stop_result(std::nullopt, false);
    KIV_ASSERT_MSG(!result.has_value(), "assertion failed: result.is_err()");
}

// The descriptors, ascending by name. Fields: name, source file, start line, start column, end
// line, end column (one past the name), ignored, expected to fail, kind, function.
namespace {
constexpr std::string_view kSource = "tests/result_variants.cpp";
using check::CheckKind;
using check::Descriptor;
#define KIV_CHECK(name, line) \
    Descriptor{#name, kSource, line, 4, line, 4 + sizeof(#name) - 1, false, false, CheckKind::Integration, name}
constexpr Descriptor kChecks[] = {
    KIV_CHECK(test_doctor_outcome_serializes, 79),
    KIV_CHECK(test_doctor_result_has_checks, 143),
    KIV_CHECK(test_doctor_result_valid_statuses, 153),
    KIV_CHECK(test_list_outcome_serializes, 49),
    KIV_CHECK(test_list_result_online_only, 131),
    KIV_CHECK(test_list_result_returns_outcome, 122),
    KIV_CHECK(test_ring_outcome_serializes, 24),
    KIV_CHECK(test_send_outcome_serializes, 10),
    KIV_CHECK(test_send_result_empty_body, 109),
    KIV_CHECK(test_send_result_no_perch, 99),
    KIV_CHECK(test_stop_outcome_serializes, 67),
    KIV_CHECK(test_stop_result_no_args, 165),
    KIV_CHECK(test_whoami_outcome_serializes, 37),
};
}  // namespace

int main(int argc, char** argv) { return check::run_checks(kChecks, argc, argv); }
