#pragma once

namespace vorlix {

// Whether a failed turn's error also goes to the crash reporter (unless it is one expected in
// normal use) or only to the transcript: a failure the agent's run already reported, or one
// that is no fault of ours, is not reported twice.
enum class AgentErrorReport { crashReporter, transcriptOnly };

} // namespace vorlix
