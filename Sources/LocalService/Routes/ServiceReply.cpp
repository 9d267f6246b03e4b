/*
 * Builds the JSON replies the service's routes share and takes apart what requests bring in.
 * Errors pass through one function, so they have the same two-field body, while the parsing
 * helpers return an empty optional on bad input and leave the reply to the caller.
 */
#include "LocalService/Routes/ServiceReply.h"

#include "Base/Files/PathSafety.h"
#include "Base/JSON/JSONWriter.h"

#include <QByteArray>
#include <QDateTime>

namespace vorlix::ServiceReply {

namespace {

std::string statusWord(int status)
{
    switch (status) {
    case 400: return "bad_request";
    case 401: return "unauthorized";
    case 402: return "payment_required";
    case 403: return "forbidden";
    case 404: return "not_found";
    case 409: return "conflict";
    // Codes without a word of their own fall into two groups: 503 gives "error", 405 gives
    // "failed".
    default: return status >= 500 ? "error" : "failed";
    }
}

} // namespace

HTTPServerResponse error(int status, const std::string& message)
{
    return HTTPServerResponse::json(status, writeJSON(JSON { { "message", message }, { "status", statusWord(status) } }));
}

HTTPServerResponse notFound(const HTTPServerRequest& request)
{
    return error(404, "The local service has no " + request.method + " " + request.path);
}

HTTPServerResponse json(const JSON& body, int status)
{
    return HTTPServerResponse::json(status, writeJSON(body));
}

HTTPServerResponse empty()
{
    return HTTPServerResponse::json(200, "{}");
}

std::optional<JSON> objectBody(const HTTPServerRequest& request)
{
    try {
        JSON body = JSON::parse(request.body);
        // Valid JSON of another kind, such as an array or a number, ends up as none, just like
        // malformed text.
        if (body.is_object())
            return body;
    } catch (const JSON::exception&) { }
    return std::nullopt;
}

std::optional<std::vector<std::string>> segments(std::string_view path)
{
    // "/" gives an empty list, whereas an empty path, or one without the leading slash, gives
    // none.
    std::vector<std::string> parts;
    if (!path.starts_with('/'))
        return std::nullopt;
    path.remove_prefix(1);
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view raw = path.substr(0, slash);
        // Decoded only after the split, so "%2F" cannot create a further segment; it becomes a
        // slash inside one, which the next check rejects.
        const std::string decoded = QByteArray::fromPercentEncoding(QByteArray(raw.data(), qsizetype(raw.size()))).toStdString();
        if (!PathSafety::isSingleComponent(decoded))
            return std::nullopt;
        parts.push_back(decoded);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
        // A slash was just removed, so nothing left means a trailing one: "/projects/" gives none,
        // "/projects" one segment.
        if (path.empty())
            return std::nullopt;
    }
    return parts;
}

bool isPlainIdentifier(std::string_view text)
{
    if (text.empty() || text.size() > 100 || text == "." || text == "..")
        return false;
    for (const char c : text) {
        // Explicit ASCII ranges keep the result independent of the locale, and the bytes of a
        // non-ASCII UTF-8 letter match none of them.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

std::string now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

} // namespace vorlix::ServiceReply
