/*
 * Makes the JSON decoding errors and turns them into text. The factories pass on only what their
 * case uses and leave the rest default-made: a type mismatch has a type name but no key, a missing
 * key has a key but no type name. The stored case then picks the wording in both text methods, so
 * a new case needs a factory and a branch in each switch.
 */
#include "Base/JSON/DecodingError.h"

namespace vorlix {

DecodingError::DecodingError(Case errorCase, std::string type, CodingKey key, Context context)
    : m_case(errorCase)
    , m_type(std::move(type))
    , m_key(std::move(key))
    , m_context(std::move(context))
{ }

DecodingError DecodingError::typeMismatch(std::string type, Context context)
{
    return DecodingError(Case::typeMismatch, std::move(type), {}, std::move(context));
}

DecodingError DecodingError::valueNotFound(std::string type, Context context)
{
    return DecodingError(Case::valueNotFound, std::move(type), {}, std::move(context));
}

DecodingError DecodingError::keyNotFound(CodingKey key, Context context)
{
    return DecodingError(Case::keyNotFound, {}, std::move(key), std::move(context));
}

DecodingError DecodingError::dataCorrupted(Context context)
{
    return DecodingError(Case::dataCorrupted, {}, {}, std::move(context));
}

std::string DecodingError::description() const
{
    std::string path = codingPathText(m_context.codingPath);
    // A failure at the document's top value has no path, so reading a top-level string as Int
    // gives text that starts with "typeMismatch(Int) at root: ".
    if (path.empty())
        path = "root";
    switch (m_case) {
    case Case::typeMismatch: return "typeMismatch(" + m_type + ") at " + path + ": " + m_context.debugDescription;
    case Case::valueNotFound: return "valueNotFound(" + m_type + ") at " + path + ": " + m_context.debugDescription;
    case Case::keyNotFound: return "keyNotFound(\"" + m_key.stringValue + "\") at " + path + ": " + m_context.debugDescription;
    case Case::dataCorrupted: return "dataCorrupted at " + path + ": " + m_context.debugDescription;
    }
    // Reached only by a value outside the four enumerators, since each of those returns above.
    return m_context.debugDescription;
}

std::string DecodingError::displayDescription() const
{
    switch (m_case) {
    case Case::valueNotFound:
    case Case::keyNotFound: return "The data couldn\u2019t be read because it is missing.";
    case Case::typeMismatch:
    case Case::dataCorrupted: break;
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

} // namespace vorlix
