#pragma once

#include "App/Distribution/BuildRowView.h"
#include "ProjectClient/Distribution/DistributionBuildManager.h"
#include "ProjectClient/Distribution/LocalBuildRecord.h"
#include "Base/Observation/Observable.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// The prompt a local build's fix-it hands to the coding agent: what to do, the context
// sentence, the bundle identifier when there is one (an empty one counts), and the error.
std::string makeFixitPrompt(const std::string& context, const std::optional<std::string>& bundleID, const std::string& error);

// The build this Mac is running now, followed live from the manager: its stage, its version,
// build number and platform once known, when it started and, when it failed, "Attempt to fix",
// which hands the prompt over at once. Main thread.
class LocalBuildStatusRow : public BuildRowView {
public:
    using OnFixit = std::function<void(std::string)>;

    LocalBuildStatusRow(DistributionBuildManager& buildManager, bool showsPlatform, std::optional<std::string> bundleID, OnFixit onFixit,
        QWidget* parent = nullptr);

private:
    void refresh();

    DistributionBuildManager& m_buildManager;
    bool m_showsPlatform;
    std::optional<std::string> m_bundleID;
    OnFixit m_onFixit;
    std::optional<std::string> m_shownPrompt;
    std::vector<ObservableSubscription> m_watches;
};

// One finished build of this Mac from the manager's history. Main thread.
class LocalBuildRecordRow : public BuildRowView {
public:
    using OnFixit = std::function<void(std::string)>;

    LocalBuildRecordRow(
        LocalBuildRecord record, bool showsPlatform, std::optional<std::string> bundleID, OnFixit onFixit, QWidget* parent = nullptr);

    const LocalBuildRecord& record() const { return m_record; }

private:
    LocalBuildRecord m_record;
};

} // namespace vorlix
