// kiv's check suite: named checks of the result layer and the entry that hands them to the runner.
//
// Positions bind: each check's name stands on the line its descriptor gives, at column 4, and
// every assertion on the line and column its failure is reported at. Keep the layout when editing.
#include "owl/records.hpp"
#include "runner/assertions.hpp"
#include "runner/check_runner.hpp"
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
    KIV_CHECK(test_list_outcome_serializes, 49),
    KIV_CHECK(test_ring_outcome_serializes, 24),
    KIV_CHECK(test_send_outcome_serializes, 10),
    KIV_CHECK(test_stop_outcome_serializes, 67),
    KIV_CHECK(test_whoami_outcome_serializes, 37),
};
}  // namespace

int main(int argc, char** argv) { return check::run_checks(kChecks, argc, argv); }
