/*
 * Reports the one way encoding fails here, a value with no JSON form, with a detailed text for
 * logs and a fixed text for display. As there is a single case, errorCase returns a constant and
 * only the detail is stored.
 */
#pragma once

#include "Base/Core/Error.h"
#include "Base/JSON/CodingPath.h"

#include <string>

namespace vorlix {

// A value that JSON cannot represent (a non-finite number).
class EncodingError : public Error {
public:
    enum class Case { invalidValue };

    explicit EncodingError(std::string debugDescription) : m_debugDescription(std::move(debugDescription)) { }

    Case errorCase() const { return Case::invalidValue; }
    const std::string& debugDescription() const { return m_debugDescription; }
    std::string description() const override { return "invalidValue: " + m_debugDescription; }
    std::string displayDescription() const override
    {
        return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
    }

private:
    std::string m_debugDescription;
};

} // namespace vorlix
