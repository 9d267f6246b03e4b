#pragma once

#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlix {

// A Mac run of a shared project that the user has not approved yet, held until the user
// answers. `confirm` performs the approved run; the alert calls it at most once.
struct MacRunConfirmationRequest {
    std::string projectName;
    std::shared_ptr<const std::function<void()>> confirm;

    MacRunConfirmationRequest(std::string name, std::function<void()> action)
        : projectName(std::move(name))
        , confirm(std::make_shared<const std::function<void()>>(std::move(action)))
    { }
    // Two requests are the same request only when they perform the same run.
    bool operator==(const MacRunConfirmationRequest&) const = default;
};

// Warns, while the bound request is pending, that the project was shared and is unverified,
// offering Cancel and Run. The pending request lives in the project window; this keeps none.
// Main thread.
class RemixMacRunConfirmationModifier final : public QObject {
public:
    using Request = std::optional<MacRunConfirmationRequest>;

    RemixMacRunConfirmationModifier(QWidget* host, Binding<Request> request);
    ~RemixMacRunConfirmationModifier() override;

    static std::string title(const Request& request);
    static constexpr std::string_view message
        = "This project was shared with you and hasn\u2019t been verified by Vorlix. Only run it if you trust the source.";

    // Whether the alert is up; writing false drops the request, writing true changes nothing.
    Binding<bool> isPresented() const;

    QMessageBox* alert() const { return m_alert; }
    // The buttons: Cancel drops the request; Run takes it, drops it, then performs it, so a
    // second press finds nothing to run.
    void cancel();
    void run();

private:
    void showOrHide();

    QPointer<QWidget> m_host;
    Binding<Request> m_request;
    QPointer<QMessageBox> m_alert;
    ObservableSubscription m_requestWatch;
};

} // namespace vorlix
