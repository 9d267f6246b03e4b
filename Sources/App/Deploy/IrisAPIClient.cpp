#include "App/Deploy/IrisAPIClient.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "Base/Async/Sleep.h"
#include "Base/JSON/JSONCoding.h"
#include "Base/Text/UTF8.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include <QUrlQuery>

#include <chrono>

namespace vorlix {

namespace {

// The site's answers are small JSON documents; a larger one is no answer of the site's.
constexpr std::size_t maximumAnswerSize = std::size_t(1024) * 1024;

struct KeyResponse {
    struct Content {
        std::string id;
        static constexpr auto codingFields() { return std::tuple { jsonField("id", &Content::id) }; }
    };
    Content data;
    static constexpr auto codingFields() { return std::tuple { jsonField("data", &KeyResponse::data) }; }
};

struct PrivateKeyResponse {
    struct Attributes {
        std::optional<std::string> privateKey;
        static constexpr auto codingFields() { return std::tuple { jsonField("privateKey", &Attributes::privateKey) }; }
    };
    struct Content {
        Attributes attributes;
        static constexpr auto codingFields() { return std::tuple { jsonField("attributes", &Content::attributes) }; }
    };
    Content data;
    static constexpr auto codingFields() { return std::tuple { jsonField("data", &PrivateKeyResponse::data) }; }
};

struct IrisErrorResponse {
    struct Detail {
        std::optional<std::string> detail;
        static constexpr auto codingFields() { return std::tuple { jsonField("detail", &Detail::detail) }; }
    };
    std::optional<std::vector<Detail>> errors;
    static constexpr auto codingFields() { return std::tuple { jsonField("errors", &IrisErrorResponse::errors) }; }
};

} // namespace

template<>
struct JSONCodec<KeyResponse::Content> : JSONDecodeOnlyRecord<KeyResponse::Content> { };
template<>
struct JSONCodec<KeyResponse> : JSONDecodeOnlyRecord<KeyResponse> { };
template<>
struct JSONCodec<PrivateKeyResponse::Attributes> : JSONDecodeOnlyRecord<PrivateKeyResponse::Attributes> { };
template<>
struct JSONCodec<PrivateKeyResponse::Content> : JSONDecodeOnlyRecord<PrivateKeyResponse::Content> { };
template<>
struct JSONCodec<PrivateKeyResponse> : JSONDecodeOnlyRecord<PrivateKeyResponse> { };
template<>
struct JSONCodec<IrisErrorResponse::Detail> : JSONDecodeOnlyRecord<IrisErrorResponse::Detail> { };
template<>
struct JSONCodec<IrisErrorResponse> : JSONDecodeOnlyRecord<IrisErrorResponse> { };

namespace {

bool isSuccess(const IrisAPIClient::Answer& answer)
{
    return answer.statusCode >= 200 && answer.statusCode <= 299;
}

// The status an error reports: -1 when the answer was not HTTP.
std::int64_t reportedStatus(const IrisAPIClient::Answer& answer)
{
    return answer.statusCode == 0 ? -1 : answer.statusCode;
}

QUrl siteURL(const QString& path)
{
    QUrl url = AppStoreConnectSite::base();
    QString base = url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + path);
    return url;
}

IrisAPIClient::Request siteRequest(std::string method, QUrl url, const IrisAPIClient::CSRF& csrf)
{
    IrisAPIClient::Request request { std::move(method), std::move(url), { { "Accept", "application/json" } }, std::nullopt };
    if (csrf.csrf)
        request.headers["csrf"] = *csrf.csrf;
    if (csrf.csrfTs)
        request.headers["csrf_ts"] = *csrf.csrfTs;
    return request;
}

std::string bodyText(const Data& body)
{
    return std::string(body.begin(), body.end());
}

bool domainMatches(const std::string& domain, const std::string& host)
{
    std::string bare = domain;
    if (!bare.empty() && bare.front() == '.')
        bare.erase(0, 1);
    if (bare.empty())
        return false;
    if (host == bare)
        return true;
    return host.size() > bare.size() && host.ends_with(bare) && host[host.size() - bare.size() - 1] == '.';
}

bool pathMatches(const std::string& cookiePath, const std::string& path)
{
    if (cookiePath.empty() || cookiePath == "/")
        return true;
    if (!path.starts_with(cookiePath))
        return false;
    return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

Task<IrisAPIClient::Answer> sendOverHTTP(std::shared_ptr<URLSessionHTTPClient> http, IrisAPIClient::Request request, std::stop_token stop)
{
    HTTPRequest outgoing;
    outgoing.method = request.method;
    outgoing.url = request.url;
    outgoing.body = std::move(request.body);
    for (auto& [name, value] : request.headers)
        outgoing.headerFields[name] = std::move(value);
    auto stream = co_await http->stream(std::move(outgoing), stop);
    IrisAPIClient::Answer answer;
    answer.statusCode = stream.statusCode();
    for (const char* name : { "csrf", "csrf_ts" }) {
        if (auto value = stream.headerValue(name))
            answer.headers[name] = std::move(*value);
    }
    while (auto chunk = co_await stream.next(stop))
        answer.body.insert(answer.body.end(), chunk->begin(), chunk->end());
    co_return answer;
}

} // namespace

std::string IrisError::description() const
{
    switch (m_case) {
    case Case::sessionFailed: return "Failed to establish a session with App Store Connect (HTTP " + std::to_string(m_status) + ").";
    case Case::keyCreationFailed: return "Failed to create API key: " + m_detail.value_or("unknown error") + ".";
    case Case::keyDownloadFailed: return "Failed to download the API key (HTTP " + std::to_string(m_status) + ").";
    case Case::issuerIdFetchFailed: return "Failed to retrieve the Issuer ID (HTTP " + std::to_string(m_status) + ").";
    case Case::keyDownloadExhaustedRetries:
        return "The API key was created but could not be downloaded. Please go to App Store Connect, delete the key named \"Vorlix "
               "Access\", "
               "and try again. Alternatively, use the manual setup.";
    }
    return {};
}

IrisAPIClient::Session::Session(std::vector<WebCookie> cookies, Sender sender) : m_cookies(std::move(cookies)), m_sender(std::move(sender))
{
    if (!m_sender) {
        URLSessionHTTPClient::Limits limits;
        limits.transferTimeout = std::chrono::seconds(60);
        limits.maximumBodySize = maximumAnswerSize;
        m_http = std::make_shared<URLSessionHTTPClient>(limits);
    }
}

IrisAPIClient::Session::~Session()
{
    invalidate();
}

void IrisAPIClient::Session::invalidate()
{
    // Requests still running end with the client; the cookies go with the session.
    m_http.reset();
    m_sender = nullptr;
    m_cookies.clear();
    m_cookies.shrink_to_fit();
}

Task<IrisAPIClient::Answer> IrisAPIClient::Session::send(Request request, std::stop_token stop)
{
    if (auto cookie = cookieHeader(m_cookies, request.url))
        request.headers["Cookie"] = std::move(*cookie);
    if (m_sender)
        return m_sender(std::move(request), std::move(stop));
    if (!m_http)
        throw CancelledError();
    return sendOverHTTP(m_http, std::move(request), std::move(stop));
}

std::optional<std::string> IrisAPIClient::cookieHeader(const std::vector<WebCookie>& cookies, const QUrl& url)
{
    const std::string host = url.host().toLower().toStdString();
    const std::string path = url.path().isEmpty() ? "/" : url.path().toStdString();
    const bool https = url.scheme() == QLatin1String("https");
    std::string header;
    for (const auto& cookie : cookies) {
        if (cookie.secure && !https)
            continue;
        std::string domain = cookie.domain;
        std::transform(domain.begin(), domain.end(), domain.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (!domainMatches(domain, host) || !pathMatches(cookie.path, path))
            continue;
        if (!header.empty())
            header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    if (header.empty())
        return std::nullopt;
    return header;
}

std::unique_ptr<IrisAPIClient::Session> IrisAPIClient::makeSession(std::vector<WebCookie> cookies, Sender sender)
{
    return std::make_unique<Session>(std::move(cookies), std::move(sender));
}

Task<IrisAPIClient::CSRF> IrisAPIClient::openWebSession(Session* session, std::stop_token stop)
{
    const Answer answer = co_await session->send(siteRequest("GET", siteURL(QStringLiteral("olympus/v1/session")), {}), stop);
    if (!isSuccess(answer))
        throw IrisError::sessionFailed(reportedStatus(answer));
    CSRF csrf;
    if (auto it = answer.headers.find("csrf"); it != answer.headers.end())
        csrf.csrf = it->second;
    if (auto it = answer.headers.find("csrf_ts"); it != answer.headers.end())
        csrf.csrfTs = it->second;
    co_return csrf;
}

Task<std::string> IrisAPIClient::createKey(Session* session, CSRF csrf, std::string nickname, std::stop_token stop)
{
    Request request = siteRequest("POST", siteURL(QStringLiteral("iris/v1/apiKeys")), csrf);
    request.headers["Content-Type"] = "application/json";
    JSON attributes = JSON::object();
    attributes["nickname"] = nickname;
    attributes["allAppsVisible"] = true;
    attributes["roles"] = JSON::array({ "ADMIN" });
    attributes["keyType"] = "PUBLIC_API";
    JSON content = JSON::object();
    content["type"] = "apiKeys";
    content["attributes"] = std::move(attributes);
    JSON body = JSON::object();
    body["data"] = std::move(content);
    const std::string text = body.dump();
    request.body = Data(text.begin(), text.end());
    const Answer answer = co_await session->send(std::move(request), stop);
    if (!isSuccess(answer))
        throw IrisError::keyCreationFailed(errorDetail(answer.body));
    co_return JSONDecoder().decode<KeyResponse>(answer.body).data.id;
}

Task<std::string> IrisAPIClient::downloadPrivateKey(Session* session, std::string keyID, CSRF csrf, std::stop_token stop)
{
    QUrl url = siteURL(QStringLiteral("iris/v1/apiKeys/") + QString::fromStdString(keyID));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields[apiKeys]"), QStringLiteral("privateKey"));
    url.setQuery(query);
    for (int wait : downloadWaits) {
        if (wait > 0)
            co_await sleep(std::chrono::seconds(wait), stop);
        checkCancellation(stop);
        const Answer answer = co_await session->send(siteRequest("GET", url, csrf), stop);
        if (answer.statusCode == 404)
            continue;
        const std::string text = bodyText(answer.body);
        if (isWellFormedUTF8(text) && text.find("The specified resource does not exist") != std::string::npos)
            continue;
        if (!isSuccess(answer))
            throw IrisError::keyDownloadFailed(reportedStatus(answer));
        const auto decoded = JSONDecoder().decode<PrivateKeyResponse>(answer.body);
        if (!decoded.data.attributes.privateKey)
            continue;
        const auto bytes = base64Decode(*decoded.data.attributes.privateKey);
        if (!bytes)
            throw IrisError::keyDownloadFailed(answer.statusCode);
        std::string key(bytes->begin(), bytes->end());
        if (!isWellFormedUTF8(key))
            throw IrisError::keyDownloadFailed(answer.statusCode);
        co_return key;
    }
    throw IrisError::keyDownloadExhaustedRetries();
}

Task<std::string> IrisAPIClient::fetchIssuerID(Session* session, std::string keyID, CSRF csrf, std::stop_token stop)
{
    const QUrl url = siteURL(QStringLiteral("iris/v1/apiKeys/") + QString::fromStdString(keyID) + QStringLiteral("/provider"));
    std::int64_t status = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0)
            co_await sleep(std::chrono::seconds(issuerRetryWait), stop);
        const Answer answer = co_await session->send(siteRequest("GET", url, csrf), stop);
        status = reportedStatus(answer);
        if (!isSuccess(answer))
            continue;
        try {
            co_return JSONDecoder().decode<KeyResponse>(answer.body).data.id;
        } catch (const DecodingError&) {
            // A body that is no provider counts as a failed attempt.
        }
    }
    throw IrisError::issuerIdFetchFailed(status);
}

std::optional<std::string> IrisAPIClient::errorDetail(const Data& body)
{
    try {
        auto response = JSONDecoder().decode<IrisErrorResponse>(body);
        if (response.errors && !response.errors->empty())
            return response.errors->front().detail;
    } catch (const DecodingError&) { }
    return std::nullopt;
}

Task<IrisAPIClient::CreatedAPIKey> IrisAPIClient::createAPIKey(std::vector<WebCookie> cookies, std::string nickname, std::stop_token stop)
{
    return createAPIKey(std::move(cookies), std::move(nickname), Sender {}, std::move(stop));
}

Task<IrisAPIClient::CreatedAPIKey> IrisAPIClient::createAPIKey(
    std::vector<WebCookie> cookies, std::string nickname, Sender sender, std::stop_token stop)
{
    auto session = makeSession(std::move(cookies), std::move(sender));
    std::exception_ptr failure;
    CreatedAPIKey key;
    try {
        const CSRF csrf = co_await openWebSession(session.get(), stop);
        key.keyID = co_await createKey(session.get(), csrf, nickname, stop);
        key.privateKey = co_await downloadPrivateKey(session.get(), key.keyID, csrf, stop);
        key.issuerID = co_await fetchIssuerID(session.get(), key.keyID, csrf, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // Success or not, nothing of the web session outlives the call.
    session->invalidate();
    if (failure)
        std::rethrow_exception(failure);
    co_return key;
}

} // namespace vorlix
