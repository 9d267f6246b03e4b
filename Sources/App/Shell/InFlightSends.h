#pragma once

#include "Base/Settings/UserDefaults.h"

#include <string>
#include <string_view>

namespace vorlix {

// The classic sends under way, by project identifier, in the settings: a send that a quit cut
// short leaves its identifier behind, and the project's window tells the user the next time it
// opens. Handled as a set; an entry that is not a list of texts counts as empty. Main thread.
struct InFlightSends {
    static constexpr std::string_view key = "vorlix-message-sends-in-progress";

    // Written to disk before returning: the send this records may be the last thing the
    // process does.
    static void recordSendInProgress(const std::string& projectID, UserDefaults& defaults);
    static void clearSendInProgress(const std::string& projectID, UserDefaults& defaults);
    // Removes the identifier when it is there and says whether it was; writes nothing otherwise.
    static bool consumeSendInProgress(const std::string& projectID, UserDefaults& defaults);
};

} // namespace vorlix
