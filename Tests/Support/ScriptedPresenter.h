#pragma once

#include "Service/MCP/WebAuthenticationSession.h"

#include <QUrl>

#include <optional>
#include <vector>

namespace vorlix::test {

// How a web-authentication session ended, as its completion was told.
struct SessionOutcome {
    int calls = 0;
    std::optional<QUrl> url;
    std::optional<WebAuthenticationSession::Error::Case> error;

    // The completion that records here; the outcome must outlive the session.
    WebAuthenticationSession::CompletionHandler handler()
    {
        return [this](std::optional<QUrl> callbackURL, std::exception_ptr failure) {
            ++calls;
            url = std::move(callbackURL);
            try {
                if (failure)
                    std::rethrow_exception(failure);
            } catch (const WebAuthenticationSession::Error& sessionError) {
                error = sessionError.errorCase();
            }
        };
    }
};

// Shows web-authentication pages nowhere: it records what it was asked to show and ends the
// latest one when the test says how.
class ScriptedPresenter : public WebAuthenticationSession::Presenter {
public:
    struct Shown {
        QUrl url;
        WebAuthenticationSession::Callback callback;
        WebAuthenticationSession::CompletionHandler finished;
    };

    // Whether present() accepts.
    bool accepts = true;
    std::vector<Shown> shown;
    int dismissals = 0;

    bool present(const QUrl& url, const WebAuthenticationSession::Callback& callback, WebAuthenticationSession::CompletionHandler finished) override
    {
        if (!accepts)
            return false;
        shown.push_back({ url, callback, std::move(finished) });
        return true;
    }
    void dismiss() override { ++dismissals; }

    // The page was sent to `url`.
    void navigate(const QUrl& url, std::size_t page = npos) { report(page, url, nullptr); }
    // The user closed the page.
    void close(std::size_t page = npos) { report(page, std::nullopt, error(WebAuthenticationSession::Error::Case::canceledLogin)); }
    // The page could not be shown after all.
    void fail(std::size_t page = npos) { report(page, std::nullopt, error(WebAuthenticationSession::Error::Case::presentationContextInvalid)); }

    static constexpr std::size_t npos = std::size_t(-1);

private:
    static std::exception_ptr error(WebAuthenticationSession::Error::Case errorCase)
    {
        return std::make_exception_ptr(WebAuthenticationSession::Error(errorCase));
    }
    void report(std::size_t page, std::optional<QUrl> url, std::exception_ptr failure)
    {
        if (shown.empty())
            return;
        Shown& target = page == npos ? shown.back() : shown.at(page);
        if (target.finished)
            target.finished(std::move(url), std::move(failure));
    }
};

} // namespace vorlix::test
