#include "Base/JSON/DecodingError.h"

namespace vorlix {

DecodingError::DecodingError(Kind kind, std::string type, CodingKey key, Context context)
    : m_kind(kind)
    , m_type(std::move(type))
    , m_key(std::move(key))
    , m_context(std::move(context))
{
}

DecodingError DecodingError::typeMismatch(std::string type, Context context)
{
    return DecodingError(Kind::typeMismatch, std::move(type), {}, std::move(context));
}

DecodingError DecodingError::valueNotFound(std::string type, Context context)
{
    return DecodingError(Kind::valueNotFound, std::move(type), {}, std::move(context));
}

DecodingError DecodingError::keyNotFound(CodingKey key, Context context)
{
    return DecodingError(Kind::keyNotFound, {}, std::move(key), std::move(context));
}

DecodingError DecodingError::dataCorrupted(Context context)
{
    return DecodingError(Kind::dataCorrupted, {}, {}, std::move(context));
}

std::string DecodingError::description() const
{
    std::string path = codingPathText(m_context.codingPath);
    if (path.empty())
        path = "root";
    switch (m_kind) {
    case Kind::typeMismatch:
        return "typeMismatch(" + m_type + ") at " + path + ": " + m_context.debugDescription;
    case Kind::valueNotFound:
        return "valueNotFound(" + m_type + ") at " + path + ": " + m_context.debugDescription;
    case Kind::keyNotFound:
        return "keyNotFound(\"" + m_key.stringValue + "\") at " + path + ": " + m_context.debugDescription;
    case Kind::dataCorrupted:
        return "dataCorrupted at " + path + ": " + m_context.debugDescription;
    }
    return m_context.debugDescription;
}

std::string DecodingError::displayDescription() const
{
    switch (m_kind) {
    case Kind::valueNotFound:
    case Kind::keyNotFound:
        return "The data couldn\u2019t be read because it is missing.";
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
        break;
    }
    return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

} // namespace vorlix
