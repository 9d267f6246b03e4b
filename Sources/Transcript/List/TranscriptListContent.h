#pragma once

#include "AI/Agent/ToolPermissionRequest.h"
#include "Transcript/Model/MakeTranscriptItems.h"

#include <optional>
#include <string>

namespace vorlix {

// Everything one update of a transcript list needs: the turns (oldest first), what shapes their
// rows, and how they are shown. The agent's state comes as values, false and none when the
// project has no agent state.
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

} // namespace vorlix
