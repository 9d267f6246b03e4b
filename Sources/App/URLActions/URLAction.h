#pragma once

#include "Service/Records/Identifiers.h"

#include <QUrl>

#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// What a URL handed to the application asks for: a shared project to open, a file opened with
// the application, or a device sign-in to confirm. Reading one opens nothing and changes
// nothing; the URL action handler carries it out.
class URLAction {
public:
    struct OpenShare {
        std::string id;
        bool operator==(const OpenShare&) const = default;
    };
    struct OpenFile {
        QUrl url;
        bool operator==(const OpenFile&) const = default;
    };
    struct VerifyLoginRequest {
        LoginRequestID id;
        bool operator==(const VerifyLoginRequest&) const = default;
    };
    using Value = std::variant<OpenShare, OpenFile, VerifyLoginRequest>;

    // Any file URL; a service web link ".../share/<id>"; "vorlix://share?id=<id>" with an
    // empty path; "vorlix://login-request/<id>". Nothing for every other URL.
    static std::optional<URLAction> make(const QUrl& url);

    const Value& value() const { return m_value; }
    bool operator==(const URLAction&) const = default;

private:
    explicit URLAction(Value value) : m_value(std::move(value)) { }

    Value m_value;
};

} // namespace vorlix
