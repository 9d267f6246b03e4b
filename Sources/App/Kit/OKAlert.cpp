/*
 * Builds a one-button warning alert and ties its closing to the caller's callback and to its own
 * deletion; showing it is left to the caller.
 */
#include "App/Kit/OKAlert.h"

#include "UIShared/Views/Alert.h"

#include <QPushButton>
#include <QWidget>

namespace vorlix {

QMessageBox* makeOKAlert(QWidget* window, const QString& objectName, const QString& title, std::function<void()> onClosed)
{
    auto* alert = makeAlert(window,
        AlertContent { .objectName = objectName,
            .icon = QMessageBox::Warning,
            .text = title,
            .accessibleName = title,
            .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } },
            .defaultButton = 0,
            .escapeButton = 0,
            .modality = Qt::WindowModal })
                      .box;
    // The alert is also the connection's context, so the handler goes away with it. deleteLater
    // only queues the deletion, so the alert still exists while this handler runs.
    QObject::connect(alert, &QMessageBox::finished, alert, [alert, onClosed = std::move(onClosed)] {
        alert->deleteLater();
        if (onClosed)
            onClosed();
    });
    return alert;
}

} // namespace vorlix
