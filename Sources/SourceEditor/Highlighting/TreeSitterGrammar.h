#pragma once

#include <QString>

#include <string>

struct TSLanguage;

namespace vorlix {

// One grammar the highlighter can parse with: its tree-sitter language (none when the
// tree-sitter library cannot be loaded) and the resource that holds its highlight query.
struct TreeSitterGrammar {
    enum class Name { swift, json, markdown, c, bash };

    Name name;
    const TSLanguage* language;
    QString highlightQueryResource;

    static const TreeSitterGrammar& of(Name name);
    // The language ABI the grammar was generated for; 0 without a language.
    unsigned abiVersion() const;
};

} // namespace vorlix
