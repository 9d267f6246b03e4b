#pragma once

#include "AI/Model/UserMCPServer.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vorlix {

// Describes a server that is not in the registry by name, URL and transport and hands back the
// record to install. The agents will send the user's credentials to that URL, so it must be
// https; plain http is taken only for a server on this machine. Main thread.
class AddCustomServerSheet : public QDialog {
public:
    explicit AddCustomServerSheet(std::function<void(UserMCPServer)> onAdd, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* urlField() const { return m_url; }
    QComboBox* transportPicker() const { return m_transport; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The URL a custom server may have: an absolute https address with a host, or http to a
    // loopback host. Nothing is trimmed.
    static std::optional<QUrl> serverURL(const QString& text);
    static bool isLoopbackHost(const QString& host);

private:
    void refresh();
    void add();

    std::function<void(UserMCPServer)> m_onAdd;
    QLineEdit* m_name;
    QLineEdit* m_url;
    QComboBox* m_transport;
    QPushButton* m_add;
    QPushButton* m_cancel;
};

} // namespace vorlix
