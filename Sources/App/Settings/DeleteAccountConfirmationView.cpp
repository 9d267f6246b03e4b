#include "App/Settings/DeleteAccountConfirmationView.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vorlix {

DeleteAccountConfirmationView::DeleteAccountConfirmationView(std::string email, Confirm onConfirm, QWidget* parent)
    : QDialog(parent)
    , m_email(std::move(email))
    , m_onConfirm(std::move(onConfirm))
    , m_logger("app.vorlix.vorlix", "DeleteAccount")
{
    setObjectName(QStringLiteral("delete-account-sheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    const Theme theme(palette());
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto* headline = new QLabel(QStringLiteral("Are you sure you want to permanently delete your account?"), this);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    headline->setWordWrap(true);
    layout->addWidget(headline);
    auto* prompt = new QLabel(QStringLiteral("To confirm, enter your email address <b>%1</b> in the field below.")
                                  .arg(QString::fromStdString(m_email).toHtmlEscaped()),
        this);
    prompt->setTextFormat(Qt::RichText);
    prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("delete-account-email"));
    m_field->setAccessibleName(QStringLiteral("Email address"));
    m_field->setPlaceholderText(QStringLiteral("Email address"));
    m_field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    layout->addWidget(m_field);
    auto* notice = new QLabel(QStringLiteral("Your Vorlix account will be marked for deletion. All data will be permanently deleted within 30 days."), this);
    notice->setWordWrap(true);
    notice->setFont(theme.font(Theme::TypeSize::Callout));
    QPalette secondary = notice->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    notice->setPalette(secondary);
    layout->addWidget(notice);

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_delete = buttons->addButton(QStringLiteral("Delete Account"), QDialogButtonBox::DestructiveRole);
    m_delete->setObjectName(QStringLiteral("confirm-delete-account"));
    m_delete->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_delete, &QPushButton::clicked, this, [this] { startDeletion(); });
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    refresh();
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

bool DeleteAccountConfirmationView::confirmationMatches() const
{
    // Case is folded and nothing else: a stray blank keeps the button off.
    return !m_isDeleting && m_field->text().toLower() == QString::fromStdString(m_email).toLower();
}

void DeleteAccountConfirmationView::refresh()
{
    m_delete->setEnabled(confirmationMatches());
    m_cancel->setEnabled(!m_isDeleting);
}

void DeleteAccountConfirmationView::startDeletion()
{
    if (!confirmationMatches())
        return;
    m_isDeleting = true;
    refresh();
    detach(runDeletion(QPointer<DeleteAccountConfirmationView>(this), m_onConfirm), m_logger);
}

Task<> DeleteAccountConfirmationView::runDeletion(QPointer<DeleteAccountConfirmationView> self, Confirm onConfirm)
{
    bool failed = false;
    try {
        co_await onConfirm();
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        // The reason is not shown, nor logged: it may carry the address.
        failed = true;
    }
    // A success has closed the sheet already, and may have destroyed it.
    if (!self)
        co_return;
    if (failed)
        self->deletionDidFail();
    self->m_isDeleting = false;
    self->refresh();
}

void DeleteAccountConfirmationView::deletionDidFail()
{
    auto* alert = makeAlert(this,
        AlertContent { .objectName = QStringLiteral("delete-account-error"),
            .icon = QMessageBox::Warning,
            .windowTitle = QStringLiteral("There was a problem deleting your account"),
            .text = QStringLiteral("There was a problem deleting your account"),
            .informativeText = QStringLiteral("Please contact %1 for assistance.").arg(QString::fromUtf8(VorlixClient::supportEmailAddress())),
            .buttons = { { QStringLiteral("OK"), QMessageBox::RejectRole } },
            .modality = Qt::WindowModal,
            .lifetime = AlertContent::Lifetime::deletedOnClose })
                      .box;
    m_error = alert;
    alert->open();
}

} // namespace vorlix
