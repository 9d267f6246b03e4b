/*
 * Chooses the text to show for an open file; an edit down to empty text still counts.
 */
#include "ProjectClient/Controller/FileContent.h"

namespace vorlix {

std::string FileContent::text() const
{
    if (const auto& local = localText.value())
        return *local;
    if (const auto& live = subscription.value())
        return live->state().text;
    return {};
}

} // namespace vorlix
