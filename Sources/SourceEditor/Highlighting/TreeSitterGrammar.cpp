/*
 * Builds the table of grammars on the first request, joining each name to its language from the
 * loaded library and to the resource path of its query, and answers later requests from that
 * table.
 */
#include "SourceEditor/Highlighting/TreeSitterGrammar.h"

#include "SourceEditor/Highlighting/TreeSitterLibrary.h"

#include <array>

namespace vorlix {

const TreeSitterGrammar& TreeSitterGrammar::of(Name name)
{
    // The rows must stand in the order of Name, whose value is the index. They live as long as the
    // process, so callers may keep a reference and compare grammars by address.
    static const std::array<TreeSitterGrammar, 5> grammars = [] {
        const TreeSitterFunctions* library = loadTreeSitter();
        const auto language = [&](Name grammar) { return library ? library->languages[static_cast<std::size_t>(grammar)] : nullptr; };
        return std::array<TreeSitterGrammar, 5> { {
            { Name::swift, language(Name::swift), QStringLiteral(":/TreeSitterQueries/swift/highlights.scm") },
            { Name::json, language(Name::json), QStringLiteral(":/TreeSitterQueries/json/highlights.scm") },
            { Name::markdown, language(Name::markdown), QStringLiteral(":/TreeSitterQueries/markdown/highlights.scm") },
            { Name::c, language(Name::c), QStringLiteral(":/TreeSitterQueries/c/highlights.scm") },
            { Name::bash, language(Name::bash), QStringLiteral(":/TreeSitterQueries/bash/highlights.scm") },
        } };
    }();
    return grammars[static_cast<std::size_t>(name)];
}

unsigned TreeSitterGrammar::abiVersion() const
{
    // A language can only have come from a loaded library, hence the unchecked dereference.
    return language ? loadTreeSitter()->languageVersion(language) : 0;
}

} // namespace vorlix
