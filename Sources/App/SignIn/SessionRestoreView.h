#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Session/VorlixClient.h"

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QLabel;
class QStackedWidget;

namespace vorlix {

// Restores the session stored by an earlier run each time it is put on screen, showing its
// content meanwhile; a failed restore replaces the content with "Failed to restore session."
// and the choice of "Retry" or "Cancel" (which forgets the stored session). It never signs
// anyone in by itself. Main thread.
class SessionRestoreView : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<std::unique_ptr<QWidget>()>;

    SessionRestoreView(VorlixClient& client, Content content, QWidget* parent = nullptr);
    ~SessionRestoreView() override;

    // The text of the failure on show.
    std::optional<std::string> errorText() const;
    // Whether a restore started by this view is still running.
    bool isRestoring() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Task<> restore(std::stop_token stop);
    void retry();
    void cancel();
    void refresh();

    VorlixClient& m_client;
    std::exception_ptr m_error;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_errorPanel = nullptr;
    QLabel* m_errorDescription = nullptr;
    // The restore of being on screen, stopped when the view leaves it.
    std::unique_ptr<TaskHandle> m_onScreen;
    // "Retry"'s restore: not stopped by leaving the screen, only by the view going.
    std::unique_ptr<TaskHandle> m_retry;
};

} // namespace vorlix
