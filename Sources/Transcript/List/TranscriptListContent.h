#pragma once

#include "AI/Agent/ToolPermissionRequest.h"
#include "Transcript/Model/MakeTranscriptItems.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vorlix {

// Everything one update of a transcript list needs: the turns (oldest first), what shapes their
// rows, and how they are shown. The agent's state comes as values, false and none when the
// project has no agent state. assignContent below writes every field: a new one goes there too.
struct TranscriptListContent {
    TranscriptBuilder::Entries history;
    TranscriptProjectContext projectContext { ProjectSource::agent };
    bool isAgentActive = false;
    std::optional<ToolPermissionRequest> pendingPermissionRequest;
    std::optional<std::string> pendingASCSetupRequestID;
    bool hasMoreHistoryToLoad = false;
    // Points.
    int transcriptFontSize = 13;
    TranscriptContext context;
};

// Makes `to` hold the entries of `from`. The entries both begin with, the same objects, are left
// as they are, so that an update of a long transcript writes only its newest turns.
inline void assignEntries(TranscriptBuilder::Entries& to, const TranscriptBuilder::Entries& from)
{
    const auto differ = std::mismatch(to.begin(), to.end(), from.begin(), from.end());
    to.erase(differ.first, to.end());
    to.insert(to.end(), differ.second, from.end());
}

// Makes `to` equal to `from`, writing only the entries that differ.
inline void assignContent(TranscriptListContent& to, const TranscriptListContent& from)
{
    if (&to == &from)
        return;
    assignEntries(to.history, from.history);
    to.projectContext = from.projectContext;
    to.isAgentActive = from.isAgentActive;
    to.pendingPermissionRequest = from.pendingPermissionRequest;
    to.pendingASCSetupRequestID = from.pendingASCSetupRequestID;
    to.hasMoreHistoryToLoad = from.hasMoreHistoryToLoad;
    to.transcriptFontSize = from.transcriptFontSize;
    to.context = from.context;
}

} // namespace vorlix
