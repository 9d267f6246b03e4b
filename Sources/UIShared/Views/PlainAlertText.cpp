#include "UIShared/Views/PlainAlertText.h"

#include <QLabel>
#include <QMessageBox>

namespace vorlix {

void setPlainAlertText(QMessageBox& box, const QString& title, const QString& message)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(title);
    box.setInformativeText(message);
    // The box makes its message's label on demand, reading it as rich text when it looks so.
    for (auto* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

} // namespace vorlix
