#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vorlix {

// Runs work once, when the first frame of any window has been painted and handed to the window
// system: what a start need not wait for (tool processes, the simulator frameworks) follows the
// first window instead of competing with it. A start whose windows never paint (no window
// opens, or nothing shows them) runs it after `limit`. Main thread.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(std::function<void()> work, std::chrono::milliseconds limit, QObject* parent = nullptr);
    ~AfterFirstFrame() override;

    bool hasRun() const { return !m_work; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();

    std::function<void()> m_work;
    QTimer m_limit;
    bool m_painted = false;
};

} // namespace vorlix
