#pragma once

#include "AI/InApp/Tools/Tool.h"

#include <functional>

namespace vorlix {

// Sets the project's icon symbol ("icon"). The input's single string member is the symbol
// name, under any key; it must name a symbol the symbol lookup knows.
class SetIconTool final : public FixedSchemaTool {
public:
    // Whether a system symbol of that name exists. The application hands in the symbol
    // catalogue's lookup, the one the icon renderer uses.
    using SymbolLookup = std::function<bool(const std::string& name)>;

    // Uses wellFormedSymbolName until the application supplies the catalogue's lookup.
    SetIconTool();
    explicit SetIconTool(SymbolLookup symbolExists);

    // The form every system symbol name has: lower-case words of ASCII letters and digits
    // joined by single dots ("heart.fill", "0.circle"). Says nothing of whether it exists.
    static bool wellFormedSymbolName(const std::string& name);

protected:
    Result perform(const std::string& id, const JSON& input, const AISnapshotContent& snapshot) const override;

private:
    SymbolLookup m_symbolExists;
};

} // namespace vorlix
