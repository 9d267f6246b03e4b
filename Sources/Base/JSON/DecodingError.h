#pragma once

#include "Base/Core/Error.h"
#include "Base/JSON/CodingPath.h"

#include <string>

namespace vorlix {

// Why a JSON value could not be read as the type asked for, and where.
class DecodingError : public Error {
public:
    enum class Case { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    struct Context {
        CodingPath codingPath;
        std::string debugDescription;
    };

    // A value of another JSON type than `type` needs.
    static DecodingError typeMismatch(std::string type, Context context);
    // null where a value of `type` is required.
    static DecodingError valueNotFound(std::string type, Context context);
    // A required key is missing; the context's path is the object holding it.
    static DecodingError keyNotFound(CodingKey key, Context context);
    // The value has the right JSON type but cannot be read (bad Base64, unknown raw text…).
    static DecodingError dataCorrupted(Context context);

    Case errorCase() const { return m_case; }
    // The expected type's name, for typeMismatch and valueNotFound ("String", "Int", "Role").
    const std::string& type() const { return m_type; }
    // The missing key, for keyNotFound.
    const CodingKey& key() const { return m_key; }
    const Context& context() const { return m_context; }
    const CodingPath& codingPath() const { return m_context.codingPath; }
    const std::string& debugDescription() const { return m_context.debugDescription; }

    // Case, path ("root" when empty) and debug description, for logs.
    std::string description() const override;
    // The platform's short texts: missing data, or data in the wrong format.
    std::string displayDescription() const override;

private:
    DecodingError(Case errorCase, std::string type, CodingKey key, Context context);

    Case m_case;
    std::string m_type;
    CodingKey m_key;
    Context m_context;
};

} // namespace vorlix
