#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Service/Endpoints/ResponseFeedbackEndpoints.h"
#include "Service/Session/VorlixClient.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace vorlix {

class TextEditorField;

// The service calls the sheet makes, all on the main thread; each fails by throwing.
struct ResponseFeedbackService {
    std::function<Task<>(MessageID, ResponseFeedbackSentiment, std::string, std::stop_token)> submitResponseFeedback;
    // Whether the message's credits can be refunded, and why not when they cannot.
    std::function<Task<std::pair<bool, std::optional<std::string>>>(MessageID, std::stop_token)> canRefund;
    // Whether the credits were refunded.
    std::function<Task<bool>(MessageID, std::stop_token)> attemptRefund;

    // The signed-in session's calls; the session must outlive the sheet.
    static ResponseFeedbackService of(VorlixClient::Session& session);
};

// The sheet a thumb of a response footer opens: the user writes what they liked or what
// disappointed them and submits it. Positive feedback closes the sheet once it is sent; negative
// feedback on a refundable message turns the sheet into the refund offer. The feedback is the
// user's own text and is never logged; error texts are shown as plain text.
class ResponseFeedbackSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int refundSettleMilliseconds = 1000;

    ResponseFeedbackSheet(MessageID messageID, ResponseFeedbackSentiment sentiment, ResponseFeedbackService service, QWidget* parent = nullptr);
    ~ResponseFeedbackSheet() override;

    static QString placeholder(ResponseFeedbackSentiment sentiment);

    TextEditorField* editor() const { return m_editor; }
    QPushButton* submitButton() const { return m_submit; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* refundButton() const { return m_requestRefund; }
    bool isSubmitting() const { return m_submission.has_value(); }
    bool isRefundPresented() const;
    bool isShowingRefundSuccess() const;
    // The alert shown now, if any.
    QMessageBox* alert() const { return m_alert; }

    // "Submit Feedback": starts a submission, replacing one that runs.
    void submit();
    // "Request Refund": asks the service once per sheet.
    void requestRefund();

private:
    static Task<> submission(ResponseFeedbackSheet* sheet, std::uint64_t seed, std::stop_token stop);
    static Task<> refund(ResponseFeedbackSheet* sheet, std::stop_token stop);
    void endSubmission(std::uint64_t seed);
    void showAlert(const QString& title, const QString& message);
    void showRefundOffer();

    MessageID m_messageID;
    ResponseFeedbackSentiment m_sentiment;
    ResponseFeedbackService m_service;
    std::shared_ptr<Observable<std::string>> m_text;
    std::optional<std::uint64_t> m_submission;
    std::uint64_t m_nextSeed = 0;
    TaskHandle m_submitTask;
    TaskHandle m_refundTask;
    bool m_refundRequested = false;

    QStackedWidget* m_pages;
    TextEditorField* m_editor;
    QPushButton* m_cancel;
    QPushButton* m_submit;
    QLabel* m_refundSuccess;
    QLabel* m_refundFootnote;
    QPushButton* m_refundCancel;
    QPushButton* m_requestRefund;
    QMessageBox* m_alert = nullptr;
};

} // namespace vorlix
