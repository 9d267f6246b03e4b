/*
 * Keeps at most one warning on show for the lease's losses. The constructor subscribes lost() to
 * the lease; lost() builds the box and registers a callback that closes it when the lease reports
 * a proven service.
 */
#include "App/Entry/LostServiceNotice.h"

#include "Net/LocalService/LocalServiceLease.h"
#include "UIShared/Views/Alert.h"

namespace vorlix {

LostServiceNotice::LostServiceNotice(LocalServiceLease& lease) : m_lease(lease)
{
    m_lease.whenLost(this, [this] { lost(); });
}

LostServiceNotice::~LostServiceNotice()
{
    delete m_notice.data();
}

void LostServiceNotice::lost()
{
    // A further loss while the box exists keeps that box. The pointer clears itself when the
    // closed box is deleted, so a later loss shows a new one.
    if (m_notice)
        return;
    const auto alert = makeAlert(nullptr,
        AlertContent { .objectName = QStringLiteral("lost-service-notice"),
            .icon = QMessageBox::Warning,
            .windowTitle = QString::fromUtf8(windowTitle),
            .text = QString::fromUtf8(text),
            .informativeText = QString::fromUtf8(informativeText),
            .textFormat = AlertContent::TextFormat::plain,
            .accessibleName = QString::fromUtf8(text),
            .buttons = { { QStringLiteral("OK"), QMessageBox::AcceptRole } },
            .defaultButton = 0,
            .escapeButton = 0,
            .modality = Qt::NonModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose });
    m_notice = alert.box;
    // Gone with the loss: once a service has proved itself again the work goes on.
    m_lease.whenProven(alert.box, [box = QPointer<QMessageBox>(alert.box)] {
        if (box)
            box->close();
    });
    alert.box->show();
}

} // namespace vorlix
