#pragma once

#include <QString>

class QMessageBox;

namespace vorlix {

// Gives an alert its title and message as plain text, the message's label included: what a
// service or a person wrote is shown as it is, never read as markup or offered as a link. An
// empty message removes it. Main thread.
void setPlainAlertText(QMessageBox& box, const QString& title, const QString& message);

} // namespace vorlix
