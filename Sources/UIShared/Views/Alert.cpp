/*
 * Builds a message box from a description and hands it back with its buttons, leaving the showing
 * to the caller. With neither a parent nor deletedOnClose, the caller has to delete the box.
 */
#include "UIShared/Views/Alert.h"

#include "UIShared/Views/PlainAlertText.h"

#include <QPushButton>
#include <QWidget>

namespace vorlix {

Alert makeAlert(QWidget* parent, const AlertContent& content)
{
    Alert alert;
    alert.box = new QMessageBox(content.icon, content.windowTitle, content.text, QMessageBox::NoButton, parent);
    auto* box = alert.box;
    if (!content.objectName.isEmpty())
        box->setObjectName(content.objectName);
    if (content.textFormat == AlertContent::TextFormat::plain)
        setPlainAlertText(*box, content.text, content.informativeText);
    else if (!content.informativeText.isEmpty())
        box->setInformativeText(content.informativeText);
    if (!content.detailedText.isEmpty())
        box->setDetailedText(content.detailedText);
    if (!content.accessibleName.isEmpty())
        box->setAccessibleName(content.accessibleName);
    // A standard button wins over text and role. Pushing in this order keeps each index equal to
    // the one in content.buttons, which the default and escape indexes rely on.
    for (const auto& button : content.buttons)
        alert.buttons.push_back(
            button.standard != QMessageBox::NoButton ? box->addButton(button.standard) : box->addButton(button.text, button.role));
    // An index past the end is ignored: with two buttons, 2 leaves the default to the box.
    if (content.defaultButton && *content.defaultButton < alert.buttons.size())
        box->setDefaultButton(alert.buttons[*content.defaultButton]);
    if (content.escapeButton && *content.escapeButton < alert.buttons.size())
        box->setEscapeButton(alert.buttons[*content.escapeButton]);
    if (content.modality)
        box->setWindowModality(*content.modality);
    if (content.lifetime == AlertContent::Lifetime::deletedOnClose)
        box->setAttribute(Qt::WA_DeleteOnClose);
    return alert;
}

} // namespace vorlix
