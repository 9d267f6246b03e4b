#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vorlix {

// Runs work once, when the first frame that shows what the start settled on has been painted
// and handed to the window system: what a start need not wait for (tool processes, the
// simulator frameworks, the relay host) follows the window's content, Home's grid of projects
// say, instead of competing with it. Frames painted before the start has settled (Home while
// it still waits for its projects) do not count. A start whose windows never paint (no window
// opens, or nothing shows them) runs it after `limit`. Main thread.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(std::function<void()> work, std::chrono::milliseconds limit, QObject* parent = nullptr);
    ~AfterFirstFrame() override;

    bool hasRun() const { return !m_work; }
    // The start shows what it settled on (or is about to, in a window just opened): the next
    // frame painted counts.
    void startSettled();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();

    std::function<void()> m_work;
    QTimer m_limit;
    bool m_settled = false;
    bool m_painted = false;
};

} // namespace vorlix
