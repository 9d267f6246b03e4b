#pragma once

#include "Base/Core/Error.h"

#include <string>

namespace vorlix {

// A preview failure that carries only a message and no simulator-host error: it shows the bare
// message wherever an error's text is shown, and offers no feedback button, which only a
// simulator-host error does.
class SimulatorDisplayError final : public Error {
public:
    explicit SimulatorDisplayError(std::string message) : m_message(std::move(message)) { }

    const std::string& message() const { return m_message; }
    std::string description() const override { return m_message; }
    std::string displayDescription() const override { return m_message; }

private:
    std::string m_message;
};

} // namespace vorlix
