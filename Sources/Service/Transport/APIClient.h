#pragma once

#include "Service/Records/ServiceCoders.h"
#include "Service/Transport/JSONRequest.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// A service API client: the transport, the session token (absent before sign-in) and the
// environment. The typed calls read nothing else of it. Paths are sent exactly as the caller
// built them ("projects/v2" and "projects/v2/" are different requests); every failure is a
// VorlixClientError.
class APIClientProtocol {
public:
    virtual ~APIClientProtocol() = default;

    virtual std::shared_ptr<HTTPClient> httpClient() const = 0;
    virtual std::optional<std::string> sessionToken() const = 0;
    virtual VorlixClientEnvironment environment() const = 0;

    template<class Answer>
    Task<Answer> get(std::string path, std::stop_token stop = {}) const
    {
        return sendJSONRequest<Answer>(httpClient(), "GET", std::move(path), std::nullopt, sessionToken(), environment(), stop);
    }

    template<class Answer, class Body>
    Task<Answer> post(std::string path, const Body& body, std::stop_token stop = {}) const
    {
        return sendEncoded<Answer>("POST", std::move(path), encodeBody(body), stop);
    }

    template<class Answer, class Body>
    Task<Answer> put(std::string path, const Body& body, std::stop_token stop = {}) const
    {
        return sendEncoded<Answer>("PUT", std::move(path), encodeBody(body), stop);
    }

    template<class Answer, class Body>
    Task<Answer> patch(std::string path, const Body& body, std::stop_token stop = {}) const
    {
        return sendEncoded<Answer>("PATCH", std::move(path), encodeBody(body), stop);
    }

    // DELETE (a keyword in C++, hence the underscore): any well-formed JSON answer, or an empty
    // one, is success and is dropped.
    Task<> delete_(std::string path, std::stop_token stop = {}) const;

private:
    // A body that cannot be encoded, or the error that encoding it gave.
    struct EncodedBody {
        std::optional<Data> bytes;
        std::exception_ptr failure;
    };

    // Compact, keys as the record declares them, absent optionals left out; a record without
    // fields is "{}".
    template<class Body>
    static EncodedBody encodeBody(const Body& body)
    {
        try {
            const std::string text = makeServiceRequestEncoder().encode(body);
            return { Data(text.begin(), text.end()), nullptr };
        } catch (const EncodingError&) {
            return { std::nullopt, std::current_exception() };
        }
    }

    template<class Answer>
    Task<Answer> sendEncoded(const char* method, std::string path, EncodedBody body, std::stop_token stop) const
    {
        // Every field is read here, before the task first suspends: the client may be a
        // temporary that is gone by the time the answer arrives.
        return sendEncodedWith<Answer>(httpClient(), sessionToken(), environment(), method, std::move(path), std::move(body), stop);
    }

    template<class Answer>
    static Task<Answer> sendEncodedWith(std::shared_ptr<HTTPClient> client, std::optional<std::string> token,
        VorlixClientEnvironment environment, std::string method, std::string path, EncodedBody body, std::stop_token stop)
    {
        // Nothing is sent when the body could not be encoded.
        if (body.failure)
            throw VorlixClientError::encoding(body.failure);
        co_return co_await sendJSONRequest<Answer>(
            std::move(client), std::move(method), std::move(path), std::move(body.bytes), std::move(token), environment, stop);
    }
};

// The client of calls made without a session (sign-in, launch information).
class APIClient : public APIClientProtocol {
public:
    APIClient(std::shared_ptr<HTTPClient> httpClient, VorlixClientEnvironment environment);

    std::shared_ptr<HTTPClient> httpClient() const override { return m_httpClient; }
    std::optional<std::string> sessionToken() const override { return std::nullopt; }
    VorlixClientEnvironment environment() const override { return m_environment; }

private:
    std::shared_ptr<HTTPClient> m_httpClient;
    VorlixClientEnvironment m_environment;
};

// The client of every call made for the signed-in user; copies share the one transport.
class AuthenticatedAPIClient : public APIClientProtocol {
public:
    AuthenticatedAPIClient(std::shared_ptr<HTTPClient> httpClient, std::string token, VorlixClientEnvironment environment);

    std::shared_ptr<HTTPClient> httpClient() const override { return m_httpClient; }
    std::optional<std::string> sessionToken() const override { return m_token; }
    VorlixClientEnvironment environment() const override { return m_environment; }
    const std::string& token() const { return m_token; }

private:
    std::shared_ptr<HTTPClient> m_httpClient;
    std::string m_token;
    VorlixClientEnvironment m_environment;
};

} // namespace vorlix
