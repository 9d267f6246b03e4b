// What the project window's send-failure alert says of a failure.
#include "App/ProjectWindow/SendFailureAlert.h"
#include "App/State/ProjectStateManager.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorlix {
namespace {

using Failure = ProjectState::MessageSendFailureError;

// Checks the wording alone through the static `content()`, without a window or a manager.
TEST(SendFailureAlert, SaysWhatFailedCutsLongTextsAndOffersTheStatusPageOnlyForOutages)
{
    // Ends in a blank line because the quoted error follows it in the same message.
    const std::string outage = "Claude, the AI service that powers Vorlix, may be experiencing an outage.\n\n";
    const auto failed = [](const std::string& text) { return Failure::otherError(std::make_exception_ptr(ProjectSendError(text))); };
    // The number alone does not decide: "status code 529" and the overload tag give the outage
    // text, while "API Error: 529 Overloaded" passes through unchanged. The limit is 1000
    // characters, not bytes: 999 x and two é make 1001 characters, of which 999 x and one é stay
    // before the ellipsis, while exactly 1000 remain uncut.
    const struct {
        const char* name;
        Failure failure;
        SendFailureAlert::Content shown;
    } cases[] = {
        { "import", Failure::importFailed(), { "Import failed", "Ensure that you are connected to the internet.", false } },
        { "no error", Failure::otherError(nullptr), { "Message failed to send", "Ensure that you are connected to the internet.", false } },
        { "overloaded", failed("Request failed with status code 529 Overloaded"),
            { "Message failed to send", outage + "Error (529): \"Overloaded\"", true } },
        { "the service's overload tag", failed("[overloaded_error] Overloaded"),
            { "Message failed to send", outage + "Error: \"Overloaded\"", true } },
        { "the agent's own words", failed("API Error: 529 Overloaded"), { "Message failed to send", "API Error: 529 Overloaded", false } },
        { "signed out", failed("status code 401 Unauthorized"), { "Message failed to send", "status code 401 Unauthorized", false } },
        { "forbidden", failed("status code 403 Forbidden"), { "Message failed to send", "status code 403 Forbidden", false } },
        { "exactly as long as shown", failed(std::string(1000, 'x')), { "Message failed to send", std::string(1000, 'x'), false } },
        { "longer", failed(std::string(999, 'x') + "\u00e9\u00e9"),
            { "Message failed to send", std::string(999, 'x') + "\u00e9\u2026", false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are compared one by one, so a failure names the field as well as the case.
        const auto shown = SendFailureAlert::content(c.failure);
        EXPECT_EQ(shown.title, c.shown.title);
        EXPECT_EQ(shown.message, c.shown.message);
        EXPECT_EQ(shown.offersStatusPage, c.shown.offersStatusPage);
    }
}

} // namespace
} // namespace vorlix
