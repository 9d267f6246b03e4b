#include "Docs/Client/DocumentationRecords.h"

#include "Docs/VectorSearch/VectorSearchHit.h"

namespace vorlix {

DocumentationEntry DocumentationEntry::from(const VectorSearchHit& hit)
{
    const auto type = hit.type();
    return { hit.identifier, hit.framework(), type ? fromRawValue<DocumentationKind>(*type) : std::nullopt, hit.title(), hit.content() };
}

} // namespace vorlix
