/*
 * Keeps one alert in step with a bound request: a pending request opens it, an emptied one closes
 * it. The buttons never close the alert through their handlers directly; cancel and run clear the
 * request, and the watch on the binding then leads to showOrHide. The request is read afresh at
 * each step, so the binding stays the single source of what is being asked.
 */
#include "App/RunTargets/MacRunConfirmation.h"
#include "UIShared/Views/Alert.h"

#include <QPushButton>

namespace vorlix {

RemixMacRunConfirmationModifier::RemixMacRunConfirmationModifier(QWidget* host, Binding<Request> request)
    : QObject(host)
    , m_host(host)
    , m_request(std::move(request))
{
    m_requestWatch = m_request.observe([this] { showOrHide(); });
    // Covers a request that was already pending when the watch began.
    showOrHide();
}

RemixMacRunConfirmationModifier::~RemixMacRunConfirmationModifier()
{
    // The watch ends first, so no change can call showOrHide during destruction. m_alert is a
    // QPointer, so it is null if the alert has already been destroyed, and deleting null does
    // nothing.
    m_requestWatch = {};
    delete m_alert;
}

std::string RemixMacRunConfirmationModifier::title(const Request& request)
{
    return "Run \u201C" + (request ? request->projectName : std::string()) + "\u201D on your Mac?";
}

Binding<bool> RemixMacRunConfirmationModifier::isPresented() const
{
    // The setter's outer optional says whether to write at all: std::nullopt leaves the request
    // alone, while Request(std::nullopt) writes an empty request.
    return m_request.derived<bool>([](const Request& request) { return request.has_value(); },
        [](const Request&, bool presented) -> std::optional<Request> {
            if (presented)
                return std::nullopt;
            return Request(std::nullopt);
        });
}

void RemixMacRunConfirmationModifier::cancel()
{
    m_request.set(std::nullopt);
}

void RemixMacRunConfirmationModifier::run()
{
    // The copy shares ownership of the action, which therefore survives the clearing. Clearing
    // comes before the call, so a new request made by the action is not wiped.
    const Request taken = m_request.get();
    m_request.set(std::nullopt);
    if (taken && taken->confirm && *taken->confirm)
        (*taken->confirm)();
}

void RemixMacRunConfirmationModifier::showOrHide()
{
    const Request request = m_request.get();
    if (!request) {
        if (m_alert) {
            // Closed from here, not by a button: no button's choice follows.
            m_alert->disconnect(this);
            // Deferred because this can run inside a signal of the alert's own button. The pointer
            // is reset by hand so that a request arriving before the deletion opens a fresh alert.
            m_alert->deleteLater();
            m_alert = nullptr;
        }
        return;
    }
    const QString title = QString::fromStdString(this->title(request));
    if (m_alert) {
        // A newer request while one is up: the alert names the project it now asks about.
        m_alert->setWindowTitle(title);
        // The buttons need no rewiring: run reads the request when pressed and so performs the
        // newer one.
        m_alert->setText(title);
        return;
    }
    const auto alert = makeAlert(m_host,
        AlertContent { .objectName = QStringLiteral("mac-run-confirmation"),
            .icon = QMessageBox::Warning,
            .windowTitle = title,
            .text = title,
            .informativeText = QString::fromUtf8(message.data(), qsizetype(message.size())),
            .accessibleName = title,
            .buttons = { { QStringLiteral("Cancel"), QMessageBox::RejectRole }, { QStringLiteral("Run"), QMessageBox::AcceptRole } },
            .escapeButton = 0 });
    m_alert = alert.box;
    // The indices follow the order of the button list above, Cancel at 0 and Run at 1.
    auto* cancel = alert.buttons[0];
    auto* run = alert.buttons[1];
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    run->setAccessibleName(QStringLiteral("Run"));
    connect(cancel, &QPushButton::clicked, this, [this] { this->cancel(); });
    connect(run, &QPushButton::clicked, this, [this] { this->run(); });
    // Dismissed any other way (the window's close button): nothing runs.
    connect(m_alert, &QMessageBox::rejected, this, [this] { this->cancel(); });
    // open returns at once, so the answer arrives through the connections made before it.
    m_alert->open();
}

} // namespace vorlix
