#include "SourceEditor/Highlighting/TreeSitterGrammar.h"

#include <tree_sitter/api.h>

#include <array>

extern "C" {
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_markdown();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_bash();
}

namespace vorlix {

const TreeSitterGrammar& TreeSitterGrammar::of(Name name)
{
    static const std::array<TreeSitterGrammar, 5> grammars { {
        { Name::swift, tree_sitter_swift(), QStringLiteral(":/TreeSitterQueries/swift/highlights.scm") },
        { Name::json, tree_sitter_json(), QStringLiteral(":/TreeSitterQueries/json/highlights.scm") },
        { Name::markdown, tree_sitter_markdown(), QStringLiteral(":/TreeSitterQueries/markdown/highlights.scm") },
        { Name::c, tree_sitter_c(), QStringLiteral(":/TreeSitterQueries/c/highlights.scm") },
        { Name::bash, tree_sitter_bash(), QStringLiteral(":/TreeSitterQueries/bash/highlights.scm") },
    } };
    return grammars[static_cast<std::size_t>(name)];
}

unsigned TreeSitterGrammar::abiVersion() const
{
    return ts_language_version(language);
}

} // namespace vorlix
