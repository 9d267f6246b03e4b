#pragma once

#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

namespace vorlix {

// What a button means to the window holding it; a cancel button answers Escape when the
// caller places it so.
enum class ButtonRole { None, Cancel };

// The standard buttons: one label and role each, so every sheet and window reads the same.
// They bring no shortcut or style of their own. Main thread.
class StandardButton : public QPushButton {
    Q_OBJECT
public:
    ButtonRole role() const { return m_role; }

protected:
    StandardButton(const QString& title, ButtonRole role, std::function<void()> action, QWidget* parent);

private:
    ButtonRole m_role;
};

// Submits a form: its title, or "Done" without one.
class ConfirmButton : public StandardButton {
    Q_OBJECT
public:
    ConfirmButton(std::optional<QString> title, std::function<void()> action, QWidget* parent = nullptr);
};

// Closes a sheet or window; reads "Done".
class CloseButton : public StandardButton {
    Q_OBJECT
public:
    explicit CloseButton(std::function<void()> action, QWidget* parent = nullptr);
};

// "Cancel", with the cancel role.
class CancelButton : public StandardButton {
    Q_OBJECT
public:
    explicit CancelButton(std::function<void()> action, QWidget* parent = nullptr);
};

// The title beside the share symbol; what sharing does is the caller's action.
class ShareButton : public StandardButton {
    Q_OBJECT
public:
    ShareButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
};

// The look of a primary button. Adaptive prominence is prominent while the button's window is
// the active one and bordered otherwise, changing as activation moves between windows; the
// prominent and "glass" forms are fixed (prominent, and bordered).
enum class ButtonProminence { Bordered, Prominent };
void adaptiveProminentButtonStyle(QPushButton* button);
void prominentButtonStyleByOS(QPushButton* button);
void glassButtonStyleByOS(QPushButton* button);
ButtonProminence buttonProminence(const QPushButton* button);

} // namespace vorlix
