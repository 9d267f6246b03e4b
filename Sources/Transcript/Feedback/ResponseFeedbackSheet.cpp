/*
 * Runs a window-modal dialog with two stacked pages, a text form and a refund offer. submit()
 * starts a coroutine that sends the typed text; for negative feedback it then asks whether the
 * message can be refunded, and the answer either turns to the offer or closes the dialog.
 * requestRefund() starts a second coroutine that asks for the refund and shows its outcome. Both
 * are held by task handles that are emptied when the dialog finishes, so after waiting they test
 * their stop token before touching the widgets again. A seed per submission keeps a replaced one
 * from ending its successor's busy state.
 */
#include "Transcript/Feedback/ResponseFeedbackSheet.h"

#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Console.h"
#include "Service/Session/Session.h"
#include "UIShared/Bindings/Binding.h"
#include "UIShared/Controls/StandardButtons.h"
#include "UIShared/Controls/TextEditorField.h"
#include "UIShared/Views/Alert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <chrono>

namespace vorlix {

namespace {

// The display description of an Error anywhere in the chain wins over a plain exception's what().
// When neither is found the result is empty and the alert shows its title alone.
QString failureText(const std::exception_ptr& failure)
{
    if (const auto* error = findInChain<Error>(failure))
        return QString::fromStdString(error->displayDescription());
    if (const auto* exception = exceptionIn(failure))
        return QString::fromUtf8(exception->what());
    return {};
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // What the service says is shown as it is, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

ResponseFeedbackService ResponseFeedbackService::of(VorlixClient::Session& session)
{
    // These lambdas are plain functions that hand back the session's task. They are not coroutines
    // themselves, so no suspended frame depends on their captures.
    return {
        [&session](MessageID id, ResponseFeedbackSentiment sentiment, std::string text, std::stop_token stop) {
            return session.submitResponseFeedback(std::move(id), sentiment, std::move(text), std::move(stop));
        },
        [&session](MessageID id, std::stop_token stop) { return session.canRefundMessage(std::move(id), std::move(stop)); },
        [&session](MessageID id, std::stop_token stop) { return session.attemptRefund(std::move(id), std::move(stop)); },
    };
}

ResponseFeedbackSheet::ResponseFeedbackSheet(MessageID messageID, ResponseFeedbackSentiment sentiment, ResponseFeedbackService service, QWidget* parent)
    : QDialog(parent), m_messageID(std::move(messageID)), m_sentiment(sentiment), m_service(std::move(service)),
      m_text(std::make_shared<Observable<std::string>>()), m_pages(new QStackedWidget(this))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(sentiment == ResponseFeedbackSentiment::positive ? QStringLiteral("Thumbs Up") : QStringLiteral("Thumbs Down"));

    auto* form = new QWidget(m_pages);
    auto* formLayout = new QVBoxLayout(form);
    // The editor writes through a binding to m_text, which is why submission() can read the text
    // from the observable and never asks the widget.
    m_editor = new TextEditorField(Binding<std::string>::of(m_text), std::nullopt, placeholder(sentiment), form);
    m_editor->setFixedHeight(240);
    formLayout->addWidget(m_editor);
    auto* notice = plainLabel(tr("Your feedback helps us make Vorlix better for you. Our team may review your project to understand your experience."), form);
    QFont footnote = notice->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    notice->setFont(footnote);
    formLayout->addWidget(notice);
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    m_cancel = new CancelButton([this] { reject(); }, form);
    m_submit = new QPushButton(QStringLiteral("Submit Feedback"), form);
    prominentButtonStyleByOS(m_submit);
    connect(m_submit, &QPushButton::clicked, this, &ResponseFeedbackSheet::submit);
    bar->addWidget(m_cancel);
    bar->addWidget(m_submit);
    formLayout->addLayout(bar);
    // The form must be added first and the offer second: showRefundOffer() and isRefundPresented()
    // rely on the offer having index 1.
    m_pages->addWidget(form);

    auto* offer = new QWidget(m_pages);
    auto* offerLayout = new QVBoxLayout(offer);
    offerLayout->setSpacing(16);
    auto* thanks = plainLabel(QStringLiteral("Thanks for your feedback!"), offer);
    QFont title = thanks->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    thanks->setFont(title);
    thanks->setAlignment(Qt::AlignCenter);
    offerLayout->addWidget(thanks);
    auto* explanation = plainLabel(QStringLiteral("You can refund this message so that it won't count against your credit limit."), offer);
    explanation->setAlignment(Qt::AlignCenter);
    offerLayout->addWidget(explanation);
    m_refundSuccess = plainLabel(QStringLiteral("Refund Complete"), offer);
    QFont bold = m_refundSuccess->font();
    bold.setBold(true);
    m_refundSuccess->setFont(bold);
    m_refundSuccess->setAlignment(Qt::AlignCenter);
    // Hidden explicitly, because this label's hidden state is also the flag that
    // isShowingRefundSuccess() reads.
    m_refundSuccess->hide();
    offerLayout->addWidget(m_refundSuccess);
    m_refundFootnote = plainLabel(QStringLiteral("The credits you used for this message have been refunded to your account."), offer);
    m_refundFootnote->setAlignment(Qt::AlignCenter);
    m_refundFootnote->hide();
    offerLayout->addWidget(m_refundFootnote);
    offerLayout->addStretch();
    auto* offerBar = new QHBoxLayout;
    // The feedback has already been sent when this page shows, so leaving it accepts the dialog,
    // while the form's cancel button rejects it.
    m_refundCancel = new CancelButton([this] { accept(); }, offer);
    m_requestRefund = new QPushButton(QStringLiteral("Request Refund"), offer);
    prominentButtonStyleByOS(m_requestRefund);
    // One button serves two steps: it asks for the refund first, and after a success, when
    // refund() has renamed it to "Close", it closes the sheet.
    connect(m_requestRefund, &QPushButton::clicked, this, [this] {
        if (isShowingRefundSuccess())
            accept();
        else
            requestRefund();
    });
    offerBar->addWidget(m_refundCancel);
    offerBar->addStretch();
    offerBar->addWidget(m_requestRefund);
    offerLayout->addLayout(offerBar);
    m_pages->addWidget(offer);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    resize(480, 380);
    // Closing the sheet, however it closes, stops what it still waits for.
    connect(this, &QDialog::finished, this, [this] {
        m_submitTask = {};
        m_refundTask = {};
    });
}

ResponseFeedbackSheet::~ResponseFeedbackSheet() = default;

QString ResponseFeedbackSheet::placeholder(ResponseFeedbackSentiment sentiment)
{
    return sentiment == ResponseFeedbackSentiment::negative ? QStringLiteral("What was disappointing about this response?")
                                                           : QStringLiteral("What did you like about this response?");
}

bool ResponseFeedbackSheet::isRefundPresented() const
{
    return m_pages->currentIndex() == 1;
}

bool ResponseFeedbackSheet::isShowingRefundSuccess() const
{
    // isHidden() tells only whether the label itself was hidden. isVisible() would also be false
    // while the page or the dialog around it is not on screen.
    return !m_refundSuccess->isHidden();
}

void ResponseFeedbackSheet::submit()
{
    // A new submission replaces the running one: the old task is stopped and ends on its own.
    const std::uint64_t seed = ++m_nextSeed;
    // The seed is stored before the task is made, so isSubmitting() is already true whenever the
    // coroutine first runs.
    m_submission = seed;
    m_editor->setEnabled(false);
    m_submitTask = TaskHandle(this, [this, seed](std::stop_token stop) { return submission(this, seed, std::move(stop)); });
}

// Ends the busy state only for the submission that still owns it. If submission 1 was replaced by
// submission 2, m_submission holds 2, so a late call with seed 1 changes nothing and the editor
// stays disabled.
void ResponseFeedbackSheet::endSubmission(std::uint64_t seed)
{
    if (m_submission != seed)
        return;
    m_submission.reset();
    m_editor->setEnabled(true);
}

// A static coroutine keeps its parameters in its own frame. A capturing lambda written as a
// coroutine would instead need the lambda object to live until the end.
Task<> ResponseFeedbackSheet::submission(ResponseFeedbackSheet* sheet, std::uint64_t seed, std::stop_token stop)
{
    const MessageID messageID = sheet->m_messageID;
    const ResponseFeedbackSentiment sentiment = sheet->m_sentiment;
    // The text exactly as typed, spaces and all, even when empty.
    std::string text = sheet->m_text->value();
    // The exception is kept rather than handled in the catch block, so that the stop test below
    // comes first and a stopped call that ends by throwing raises no alert.
    std::exception_ptr failure;
    try {
        co_await sheet->m_service.submitResponseFeedback(messageID, sentiment, std::move(text), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stopped task leaves without ending the submission: either the sheet has finished, or a
    // newer submission now owns the busy state.
    if (stop.stop_requested())
        co_return;
    if (failure) {
        sheet->endSubmission(seed);
        sheet->showAlert(QStringLiteral("Failed to submit feedback"), failureText(failure));
        co_return;
    }
    // Positive feedback never leads to a refund, so the service is not asked about one.
    if (sentiment == ResponseFeedbackSentiment::positive) {
        sheet->endSubmission(seed);
        sheet->accept();
        co_return;
    }
    // Empty means the question itself failed. Otherwise the first value tells whether a refund is
    // possible, and the second may hold the reason when it is not.
    std::optional<std::pair<bool, std::optional<std::string>>> eligibility;
    try {
        eligibility = co_await sheet->m_service.canRefund(messageID, stop);
    } catch (...) {
        eligibility.reset();
    }
    if (stop.stop_requested())
        co_return;
    sheet->endSubmission(seed);
    if (!eligibility) {
        // The feedback went through; only the offer is lost.
        sheet->accept();
        co_return;
    }
    if (eligibility->first) {
        sheet->showRefundOffer();
        co_return;
    }
    if (eligibility->second)
        Console::line("Refund not available: " + *eligibility->second);
    sheet->accept();
}

void ResponseFeedbackSheet::showRefundOffer()
{
    m_pages->setCurrentIndex(1);
}

void ResponseFeedbackSheet::requestRefund()
{
    // The service is asked once per sheet: a second press, or one after a failed answer whose
    // refund may still have gone through, asks for nothing more.
    if (m_refundRequested)
        return;
    m_refundRequested = true;
    // Only a successful refund enables the button again, then as "Close"; after a failure it stays
    // disabled, in keeping with one request per sheet.
    m_requestRefund->setEnabled(false);
    m_requestRefund->setText(QStringLiteral("Requesting…"));
    m_refundTask = TaskHandle(this, [this](std::stop_token stop) { return refund(this, std::move(stop)); });
}

Task<> ResponseFeedbackSheet::refund(ResponseFeedbackSheet* sheet, std::stop_token stop)
{
    bool refunded = false;
    bool failed = false;
    // A refused refund still waits out the pause, but a thrown failure skips it. If a stop ends
    // the pause by throwing, failed is set too, yet the stop test below returns before that
    // matters.
    try {
        refunded = co_await sheet->m_service.attemptRefund(sheet->m_messageID, stop);
        // The progress stays a moment longer, so the outcome never flashes by.
        co_await sleep(std::chrono::milliseconds(refundSettleMilliseconds), stop);
    } catch (...) {
        failed = true;
    }
    if (stop.stop_requested())
        co_return;
    sheet->m_requestRefund->setText(QStringLiteral("Request Refund"));
    // A thrown error and a plain "not refunded" answer end in the same alert, without details of
    // the cause.
    if (failed || !refunded) {
        sheet->showAlert(QStringLiteral("Message Refund Failed"), QStringLiteral("Please try again, or contact support for assistance."));
        co_return;
    }
    // Showing this label is what switches the button's click from requesting to closing, so it
    // goes together with the new button text and enabling it.
    sheet->m_refundSuccess->show();
    sheet->m_refundFootnote->show();
    sheet->m_requestRefund->setText(QStringLiteral("Close"));
    sheet->m_requestRefund->setEnabled(true);
}

// Keeps at most one current alert: an older one is scheduled for deletion before the new one takes
// its place in m_alert.
void ResponseFeedbackSheet::showAlert(const QString& title, const QString& message)
{
    if (m_alert)
        m_alert->deleteLater();
    m_alert = makeAlert(this,
        AlertContent { .text = title,
            .informativeText = message,
            .textFormat = AlertContent::TextFormat::plain,
            .buttons = { { QStringLiteral("OK"), QMessageBox::RejectRole } },
            .modality = Qt::WindowModal })
                  .box;
    // The handler captures its own box. If alert A was replaced by B, a late finish of A finds
    // m_alert pointing to B and leaves it alone. Deletion is deferred because the box is still
    // emitting its signal here.
    connect(m_alert, &QMessageBox::finished, this, [this, alert = m_alert] {
        if (m_alert == alert)
            m_alert = nullptr;
        alert->deleteLater();
    });
    // open() returns at once, unlike exec(), so the calling coroutine is not held inside a nested
    // event loop.
    m_alert->open();
}

} // namespace vorlix
