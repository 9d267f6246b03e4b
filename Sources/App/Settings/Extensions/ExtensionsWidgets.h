#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vorlix {

// A label in the secondary text colour showing its text as it is, never as markup (names and
// descriptions come from the registry and the service), selectable for copying.
QLabel* secondaryPlainLabel(const QString& text, QWidget* parent);

// The bottom row of a sheet: "Cancel" (Escape) rejects it; the confirming button, the default
// for Return, is returned for the sheet to enable and connect.
struct SheetButtons {
    QPushButton* cancel;
    QPushButton* confirm;
};
SheetButtons addSheetButtons(QVBoxLayout* layout, const QString& confirmTitle, QDialog* sheet);

} // namespace vorlix
