#pragma once

#include "Base/Observation/Observable.h"

#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vorlix {

class EditorSocketConnection;

// A compact indicator of a project's live edit stream: a green dot while connected, a spinner
// while connecting, and when disconnected a grey dot, with a "Reconnect" button when there is
// a connection to reconnect. Follows the connection it is given (none at first). Main thread.
class StreamHostStatus : public QWidget {
    Q_OBJECT
public:
    explicit StreamHostStatus(QWidget* parent = nullptr);
    ~StreamHostStatus() override;

    // The connection must outlive this view or be replaced first; nullptr shows no button.
    void setHost(EditorSocketConnection* host);

private:
    void refresh();

    EditorSocketConnection* m_host = nullptr;
    std::vector<ObservableSubscription> m_subscriptions;
    QLabel* m_connectedDot;
    QProgressBar* m_spinner;
    QWidget* m_disconnected;
    QPushButton* m_reconnect;
    QLabel* m_disconnectedDot;
};

// The other participants on the stream, under "Mirroring" (viewers) then "Editing" (editors);
// the application's own connection is never listed. Main thread.
class StreamHostParticipantsView : public QWidget {
    Q_OBJECT
public:
    explicit StreamHostParticipantsView(QWidget* parent = nullptr);
    ~StreamHostParticipantsView() override;

    void setHost(EditorSocketConnection* host);

private:
    void refresh();

    EditorSocketConnection* m_host = nullptr;
    std::vector<ObservableSubscription> m_subscriptions;
    QVBoxLayout* m_rows;
};

} // namespace vorlix
