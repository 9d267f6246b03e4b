#pragma once

#include "Base/Core/Error.h"

#include <string>

namespace vorlix {

// A request that got no HTTP answer at all. Every HTTP status, errors included, is an answer;
// this is what is left: no connection, a lost connection, a transfer that stalled.
class TransportError : public Error {
public:
    enum class Case {
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        secureConnectionFailed,
        unsupportedURL,
        other,
    };

    // `detail` is the network layer's own account, for logs.
    TransportError(Case code, std::string detail);

    Case errorCase() const { return m_case; }
    const std::string& detail() const { return m_detail; }

    std::string description() const override;
    // The short sentence a person sees, as the platform words it.
    std::string displayDescription() const override;

private:
    Case m_case;
    std::string m_detail;
};

} // namespace vorlix
