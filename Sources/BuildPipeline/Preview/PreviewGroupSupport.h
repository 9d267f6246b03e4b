#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "BuildPipeline/Preview/ResolvedPreviewTarget.h"
#include "BuildPipeline/Run/RunStatus.h"
#include "Simulator/Models/Device.h"

#include <exception>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace vorlix {

// What the preview group controller needs that is no template: its log, the fold of its
// slots' statuses, the text of a target's slot identifier and the failures of companion pairing.
namespace preview_group {

const Logger& logger();

inline constexpr std::string_view multipleBuildFailures = "Multiple previews failed to build";
inline constexpr std::string_view multipleRunFailures = "Multiple previews failed to run";
// Between a target's name and its device in a slot's label: space, middle dot, space.
inline constexpr std::string_view labelSeparator = " \u00B7 ";

// The one status a group shows for its slots' statuses: building, then preparing, then
// running, then limited decide in that order; idle slots never decide; one error (or several
// equal ones) shows as it is, different ones as one of the two texts above. No rule depends on
// the slots' order. Statuses are looked at where they are, one at a time, as a refresh runs on
// every slot event.
class GroupStatusFold {
public:
    void add(const RunStatus& status);
    RunStatus result() const;

private:
    bool m_building = false;
    bool m_preparing = false;
    bool m_running = false;
    bool m_limited = false;
    const RunStatus* m_firstError = nullptr;
    bool m_errorsDiffer = false;
    bool m_anyBuildError = false;
};

// "embedded:", the bundle identifier (the build target's name when it is empty), "|" and the
// family's raw text. Nothing is escaped: the text is only ever compared.
std::string embeddedSlotKey(const ResolvedPreviewTarget& target, Device::Family family);

// A failure of booting, preparing or pairing companion simulators, for the log: a failure of
// the simulator stack is written there unless it is a stop; anything else is only noted.
void reportPairingFailure(const std::exception_ptr& failure);

// Goes on from the event loop's next turn: work started "in the background" runs after the
// caller's own step has ended, as the caller expects. A stop by then ends it as CancelledError.
Task<> nextTurn(std::stop_token stop = {});

} // namespace preview_group

} // namespace vorlix
