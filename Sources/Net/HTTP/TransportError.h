#pragma once

#include "Base/Core/Error.h"
#include "Foundation/Utilities/DisplayDescription.h"

#include <string>

namespace vorlix {

// A request that got no HTTP answer at all. Every HTTP status, errors included, is an answer;
// this is what is left: no connection, a lost connection, a transfer that stalled. Each code
// reports the platform's URL-loading error code, by which callers below the transport tell an
// interruption from a fault.
class TransportError : public Error, public URLLoadingErrorCode {
public:
    enum class Case {
        timedOut, // -1001
        unsupportedURL, // -1002
        cannotFindHost, // -1003
        cannotConnectToHost, // -1004
        networkConnectionLost, // -1005
        notConnectedToInternet, // -1009
        badServerResponse, // -1011
        dataLengthExceedsMaximum, // -1103
        secureConnectionFailed, // -1200
        other, // -1
    };

    // `detail` is the network layer's own account, for logs.
    TransportError(Case code, std::string detail);

    Case errorCase() const { return m_case; }
    const std::string& detail() const { return m_detail; }

    int urlErrorCode() const override;

    std::string description() const override;
    // The short sentence a person sees, as the platform words it.
    std::string displayDescription() const override;

private:
    Case m_case;
    std::string m_detail;
};

} // namespace vorlix
