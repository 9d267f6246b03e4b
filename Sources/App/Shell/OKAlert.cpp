#include "App/Shell/OKAlert.h"

#include <QPushButton>
#include <QWidget>

namespace vorlix {

QMessageBox* makeOKAlert(QWidget* window, const QString& objectName, const QString& title, std::function<void()> onClosed)
{
    auto* alert = new QMessageBox(window);
    alert->setObjectName(objectName);
    alert->setAccessibleName(title);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(title);
    auto* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, onClosed = std::move(onClosed)] {
        alert->deleteLater();
        if (onClosed)
            onClosed();
    });
    return alert;
}

} // namespace vorlix
