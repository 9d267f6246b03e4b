#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace vorlix {

// The sheet that deletes the account: the user types the account's address (any case, nothing
// trimmed) before "Delete Account" can be pressed; one deletion runs at a time, and a failure
// is told in an alert with the text left in place for another try.
class DeleteAccountConfirmationView : public QDialog {
public:
    using Confirm = std::function<Task<>()>;

    DeleteAccountConfirmationView(std::string email, Confirm onConfirm, QWidget* parent = nullptr);

    QLineEdit* emailField() const { return m_field; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* deleteButton() const { return m_delete; }
    bool isDeleting() const { return m_isDeleting; }
    QMessageBox* errorAlert() const { return m_error; }

private:
    bool confirmationMatches() const;
    void refresh();
    void startDeletion();
    static Task<> runDeletion(QPointer<DeleteAccountConfirmationView> self, Confirm onConfirm);
    void deletionDidFail();

    std::string m_email;
    Confirm m_onConfirm;
    bool m_isDeleting = false;
    QLineEdit* m_field;
    QPushButton* m_cancel;
    QPushButton* m_delete;
    QPointer<QMessageBox> m_error;
    Logger m_logger;
};

} // namespace vorlix
