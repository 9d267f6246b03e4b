#pragma once

#include "Base/Observation/Observable.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace vorlix {

class ProjectWindowEnvironment;

// Tells the console once after anything its derived values read has changed: the window's
// values, and of each preview group they name its status, build output, run trigger, slots and
// unread flag (and of the open project the simulator state). Changes that arrive together are
// told once, from the event loop. Main thread.
class ConsoleWatch final : public QObject {
public:
    ConsoleWatch(std::shared_ptr<ProjectWindowEnvironment> environment, std::function<void()> onChange, QObject* parent = nullptr);
    ~ConsoleWatch() override;

private:
    void watchEnvironment();
    void watchSources();
    void changed(bool needsRewatch);

    std::shared_ptr<ProjectWindowEnvironment> m_environment;
    std::function<void()> m_onChange;
    std::vector<ObservableSubscription> m_environmentWatches;
    std::vector<ObservableSubscription> m_sourceWatches;
    bool m_isPending = false;
    bool m_needsRewatch = false;
};

} // namespace vorlix
