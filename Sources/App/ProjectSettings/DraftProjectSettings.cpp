/*
 * Turns the content that arrives over the editor socket into a draft the settings pages can edit,
 * putting a usable value in place of a colour, symbol or app version that cannot be read.
 */
#include "App/ProjectSettings/DraftProjectSettings.h"

namespace vorlix {

namespace {

ProjectColor colorOr(const std::string& text, ProjectColor::NamedColor fallback)
{
    // fromRawValue already takes exact names and "#" texts and nothing else.
    return ProjectColor::fromRawValue(text).value_or(ProjectColor::named(fallback));
}

} // namespace

// minOSVersion has no fallback: a text that does not parse leaves it empty. Name, instructions and
// capabilities are taken as they come, even when empty.
DraftProjectSettings::DraftProjectSettings(const EditorSocketConnection::Content& content)
    : name(content.name)
    , accent(colorOr(content.accentColor, ProjectColor::NamedColor::blue))
    , iconSymbol(content.iconSymbol.empty() ? std::string(defaultIconSymbol) : content.iconSymbol)
    , foreground(colorOr(content.foregroundColor, ProjectColor::NamedColor::white))
    , background(colorOr(content.backgroundColor, ProjectColor::NamedColor::black))
    , instructions(content.instructions)
    , appVersion(SemanticVersion::parse(content.version).value_or(SemanticVersion { 1, 0, 0 }))
    , minOSVersion(SemanticVersion::parse(content.minOSVersion))
    , capabilities(content.capabilities)
{ }

} // namespace vorlix
