#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>

#include <QMessageBox>

namespace vorlix {

// The compact capsule look of the fix-it buttons: bold caption text in the primary colour on a
// faint capsule of the same colour. It does not change when pressed. Any push button may wear it.
struct FixitButtonStyle {
    static void apply(QPushButton* button);
};

// "Attempt to fix" beside a failed build: it asks first, saying that a description of the
// error goes to the AI as a message, and runs the caller's action only on "Send message".
// Each confirmation runs the action once. Main thread.
class FixitConfirmationButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr const char* label = "Attempt to fix";
    static constexpr const char* message
        = "Vorlix will send a message describing the error to the AI to attempt a fix. This message will not cost any credits.";

    FixitConfirmationButton(QString title, std::function<void()> action, QWidget* parent = nullptr);
    ~FixitConfirmationButton() override;

    bool isShowingFixitPrompt() const { return m_prompt != nullptr; }
    // The confirmation while it is up.
    QMessageBox* prompt() const { return m_prompt; }

private:
    void showPrompt();

    QString m_title;
    std::function<void()> m_action;
    QPointer<QMessageBox> m_prompt;
};

} // namespace vorlix
