#pragma once

#include "Base/Core/Error.h"

#include <optional>
#include <string>

namespace vorlix {

// Why a client's hello exchange with a project server failed; the description is what the
// user sees.
class AppServerConnectionError : public Error {
public:
    enum class Case { rejected, disconnectedDuringHandshake };

    static AppServerConnectionError rejected(std::string reason) { return AppServerConnectionError(Case::rejected, std::move(reason)); }
    static AppServerConnectionError disconnectedDuringHandshake() { return AppServerConnectionError(Case::disconnectedDuringHandshake, {}); }

    Case errorCase() const { return m_case; }
    const std::string& reason() const { return m_reason; }

    std::string description() const override
    {
        return m_case == Case::rejected ? "Connection rejected: " + m_reason : "Server disconnected during handshake";
    }

private:
    AppServerConnectionError(Case errorCase, std::string reason) : m_case(errorCase), m_reason(std::move(reason)) { }

    Case m_case;
    std::string m_reason;
};

} // namespace vorlix
