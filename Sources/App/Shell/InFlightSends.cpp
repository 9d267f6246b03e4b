/*
 * Keeps the set of unfinished sends as one array in the settings. Each operation reads the whole
 * list, changes it in memory and writes it back, with no copy held between calls.
 */
#include "App/Shell/InFlightSends.h"

#include <set>

namespace vorlix {

namespace {

std::set<std::string> readList(const UserDefaults& defaults)
{
    std::set<std::string> identifiers;
    const auto stored = defaults.array(InFlightSends::key);
    if (!stored)
        return identifiers;
    for (const auto& value : *stored) {
        const std::string* text = value.ifString();
        // One value that is not text discards those already read, and the next record then
        // replaces the stored list with its own identifier alone.
        if (!text)
            return {};
        identifiers.insert(*text);
    }
    return identifiers;
}

void writeList(const std::set<std::string>& identifiers, UserDefaults& defaults)
{
    UserDefaults::Array values;
    for (const auto& identifier : identifiers)
        values.emplace_back(identifier);
    defaults.set(InFlightSends::key, UserDefaults::Value(std::move(values)));
}

} // namespace

void InFlightSends::recordSendInProgress(const std::string& projectID, UserDefaults& defaults)
{
    auto identifiers = readList(defaults);
    identifiers.insert(projectID);
    writeList(identifiers, defaults);
    // Only recording flushes, since it must be on disk before the send goes on.
    defaults.flush();
}

void InFlightSends::clearSendInProgress(const std::string& projectID, UserDefaults& defaults)
{
    auto identifiers = readList(defaults);
    identifiers.erase(projectID);
    writeList(identifiers, defaults);
}

bool InFlightSends::consumeSendInProgress(const std::string& projectID, UserDefaults& defaults)
{
    auto identifiers = readList(defaults);
    // erase returns how many it removed, 0 or 1 for a set, so a second call for the same send
    // gives false.
    if (!identifiers.erase(projectID))
        return false;
    writeList(identifiers, defaults);
    return true;
}

} // namespace vorlix
