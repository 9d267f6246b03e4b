/*
 * Builds the muted text label and the row of Cancel and confirm buttons, giving each widget a
 * parent at once so that Qt deletes it with that parent.
 */
#include "App/Settings/Extensions/ExtensionsWidgets.h"

#include "UIShared/Theme/Theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

QLabel* secondaryPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette secondary = label->palette();
    // `parent` must not be null: the colour is worked out from its palette. The other palette
    // entries stay the label's own.
    secondary.setColor(QPalette::WindowText, Theme(parent->palette()).color(Theme::Role::SecondaryText));
    label->setPalette(secondary);
    return label;
}

SheetButtons addSheetButtons(QVBoxLayout* layout, const QString& confirmTitle, QDialog* sheet)
{
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    // Buttons in a dialog are auto-default, so without this Return would press Cancel while it has
    // the focus.
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    row->addStretch(1);
    auto* confirm = new QPushButton(confirmTitle, sheet);
    confirm->setDefault(true);
    row->addWidget(confirm);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    return { cancel, confirm };
}

} // namespace vorlix
