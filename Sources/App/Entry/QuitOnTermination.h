#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace vorlix {

// A request from outside to end the program (SIGTERM from the session's end or a `kill`,
// SIGINT from the terminal's Ctrl+C, SIGHUP when the terminal goes) quits it as the Quit
// command does, so that what it started ends with it: the previews' simulators are shut down
// and their apps with them. A second request while that quit runs ends the program at once.
// One at a time, on the main thread, while the event loop runs; the signals are the process's
// again once it goes.
class QuitOnTermination final : public QObject {
public:
    QuitOnTermination();
    ~QuitOnTermination() override;
    QuitOnTermination(const QuitOnTermination&) = delete;
    QuitOnTermination& operator=(const QuitOnTermination&) = delete;

private:
    void received();

    int m_read = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vorlix
