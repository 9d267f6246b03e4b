#pragma once

#include "Base/Async/TaskHandle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// Holds the system crash reporter's dialog off while simulators made for their loans boot: their
// first starts crash programs the person never ran. The previous setting is kept in memory and
// in the application's own settings, so that a crash of the application cannot lose it, and is
// put back 300 seconds after the last request, at quit, or at the next start.
class CrashReporterDialogSuppressor {
public:
    static constexpr std::string_view domain = "com.apple.CrashReporter";
    static constexpr std::string_view dialogTypeKey = "DialogType";
    static constexpr std::string_view savedDialogTypeKey = "CrashReporterDialogSuppressor.savedDialogType";
    // Saved for a setting that was absent.
    static constexpr std::string_view unsetMarker = "<unset>";
    static constexpr std::chrono::seconds holdDuration { 300 };

    static CrashReporterDialogSuppressor& shared();

    // At start-up, once: puts back what a run that ended without restoring left, then restores
    // at quit.
    void restoreAndObserveTermination();
    // Starts the suppression, or moves its end to 300 seconds from now. On the actor's thread.
    void suppressDialog();
    // Puts back the saved setting and forgets it; nothing without one.
    static void restoreSavedDialogType();

    bool isSuppressing() const { return !m_releaseTask.isFinished(); }

private:
    CrashReporterDialogSuppressor() = default;
    void release(std::uint64_t generation);

    TaskHandle m_releaseTask;
    std::uint64_t m_releaseGeneration = 0;
    std::optional<std::string> m_originalValue;
    bool m_observing = false;
};

} // namespace vorlix
