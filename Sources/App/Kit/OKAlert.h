#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace vorlix {

// The alerts that only tell: a warning over the window with a title (also its accessible name),
// a text below it and one "OK" button, which Return and Escape both press. `onClosed` runs when
// it goes, however it is closed; the alert then deletes itself. Not yet shown.
QMessageBox* makeOKAlert(QWidget* window, const QString& objectName, const QString& title, std::function<void()> onClosed);

} // namespace vorlix
