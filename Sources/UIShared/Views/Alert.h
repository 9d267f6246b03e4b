#pragma once

#include <QMessageBox>
#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class QPushButton;
class QWidget;

namespace vorlix {

// One button of an alert: a text of ours with its role, or one of the box's standard buttons
// (its text then the desktop's).
struct AlertButton {
    AlertButton(QString text, QMessageBox::ButtonRole role) : text(std::move(text)), role(role) { }
    AlertButton(QMessageBox::StandardButton standard) : standard(standard) { }

    QString text {};
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    QMessageBox::StandardButton standard = QMessageBox::NoButton;
};

// Everything an alert shows, and how it behaves, in one place. What is left empty is not set,
// so the box keeps its own default (no window title, no accessible name, Qt's choice of the
// default and escape buttons, modeless, kept when closed).
struct AlertContent {
    // Plain: the texts are shown as they are, never read as markup (what a service, a project or
    // a person wrote).
    enum class TextFormat { automatic, plain };
    enum class Lifetime { kept, deletedOnClose };

    QString objectName {};
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString windowTitle {};
    QString text {};
    QString informativeText {};
    QString detailedText {};
    TextFormat textFormat = TextFormat::automatic;
    QString accessibleName {};
    std::vector<AlertButton> buttons {};
    // Indexes into `buttons`.
    std::optional<std::size_t> defaultButton {};
    std::optional<std::size_t> escapeButton {};
    std::optional<Qt::WindowModality> modality {};
    Lifetime lifetime = Lifetime::kept;
};

struct Alert {
    QMessageBox* box = nullptr;
    // In the order of AlertContent::buttons: the box's own list is in role order.
    std::vector<QPushButton*> buttons;
};

// The alert over `parent` (none: a window of its own), not yet shown. Main thread.
Alert makeAlert(QWidget* parent, const AlertContent& content);

} // namespace vorlix
