/*
 * Builds message identifiers, in lower case for new ones and unchanged for decoded ones.
 */
#include "Service/Records/Identifiers.h"

#include "Base/Core/UUID.h"

#include <QString>

namespace vorlix {

MessageID::MessageID() : base(UUID::random().lowercased())
{ }

MessageID::MessageID(std::string_view text)
    : base(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString())
{ }

MessageID MessageID::verbatim(std::string text)
{
    // The default constructor would generate a random UUID for nothing, so this starts from empty
    // text and then replaces it, bypassing the lower-casing.
    MessageID id { std::string_view {} };
    id.base = std::move(text);
    return id;
}

} // namespace vorlix
