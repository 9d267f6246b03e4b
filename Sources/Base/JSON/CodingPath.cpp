/*
 * Joins the steps in order, with a dot only before a key that follows other text: index 0, then
 * "name", gives [0].name.
 */
#include "Base/JSON/CodingPath.h"

namespace vorlix {

std::string codingPathText(const CodingPath& path)
{
    std::string text;
    for (const CodingKey& key : path) {
        if (key.intValue) {
            text += '[' + std::to_string(*key.intValue) + ']';
            continue;
        }
        if (!text.empty())
            text += '.';
        text += key.stringValue;
    }
    return text;
}

} // namespace vorlix
