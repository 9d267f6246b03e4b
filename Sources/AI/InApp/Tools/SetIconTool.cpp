/*
 * Sets the project's icon symbol after asking a lookup whether the name is acceptable. The lookup
 * is fixed at construction; the default constructor passes a check of the name's form alone. A
 * rejected name gives an error result with the snapshot unchanged, while an accepted one goes into
 * a copy of the snapshot.
 */
#include "AI/InApp/Tools/SetIconTool.h"

namespace vorlix {

SetIconTool::SetIconTool() : SetIconTool(&SetIconTool::wellFormedSymbolName)
{ }

SetIconTool::SetIconTool(SymbolLookup symbolExists)
    : FixedSchemaTool("icon",
        "    This is a tool for setting the icon for a project.\n"
        "\n"
        "    To set the icon provide the following:\n"
        "    - symbol: The string to use as an SF Symbol for the project's icon.\n"
        "\n"
        "    CRITICAL REQUIREMENTS FOR USING THIS TOOL:\n"
        "\n"
        "    1. The symbol MUST be a valid name of an SF Symbol.\n"
        "    2. Choose an icon that best matches the functionality of the project.\n"
        "    2. Prefer .fill symbols when available.",
        toolSchema::object({ { "icon_name", toolSchema::property("string", "The symbol to set") } }, { "icon_name" }))
    , m_symbolExists(std::move(symbolExists))
{ }

bool SetIconTool::wellFormedSymbolName(const std::string& name)
{
    // True while the current word has no character yet. It starts true, so a leading dot fails,
    // and so does the second dot of "heart..fill".
    bool wordStart = true;
    for (const char c : name) {
        if (c == '.') {
            if (wordStart)
                return false;
            wordStart = true;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            wordStart = false;
        } else {
            return false;
        }
    }
    // An empty name or one that ends in a dot, such as "heart.", still waits for a word here and
    // is refused.
    return !wordStart;
}

Tool::Result SetIconTool::perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const
{
    const auto symbol = toolInput::onlyString(input);
    if (!symbol)
        return failure(id, "This tool requires icon_name is provided with a string value", snapshot);
    // An empty std::function throws when called, so it is tested first; without a lookup every
    // name is refused.
    if (!m_symbolExists || !m_symbolExists(*symbol))
        return failure(id, "There is not an SF Symbol named " + *symbol, snapshot);
    AISnapshotContent next = snapshot;
    next.iconSymbol = *symbol;
    return success(id, "The project icon has been updated", std::move(next));
}

} // namespace vorlix
