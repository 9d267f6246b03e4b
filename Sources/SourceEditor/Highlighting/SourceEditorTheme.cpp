/*
 * Maps highlight capture names to one of six colours, and each of those to a light or a dark
 * QColor. The name table is compiled in and needs no instance; the colour values come from a JSON
 * resource that the constructor reads when shared() is first called. Until an entry has been read,
 * its slots hold the palette's text colour, sampled once at construction, so color() has something
 * to return even after a failed load.
 */
#include "SourceEditor/Highlighting/SourceEditorTheme.h"

#include "Base/Logging/Logger.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>

#include <nlohmann/json.hpp>

#include <utility>

// Stays outside the namespace: Q_INIT_RESOURCE declares a function of the global namespace and
// would not link from within vorlix.
static void initSourceEditorResources()
{
    Q_INIT_RESOURCE(SourceEditor);
    Q_INIT_RESOURCE(TreeSitterQueries);
}

namespace vorlix {

namespace {

// Indexed by the value of Colour, so the order must follow the enum's. These are also the keys
// looked up in the JSON.
constexpr std::array<std::string_view, SourceEditorTheme::colourCount> names { "plain", "keyword", "comment", "name", "string", "number" };

// Matched by whole name, so a dotted entry can differ from its stem: "variable" is plain while
// "variable.builtin" is drawn as a name, and "function.call" has a row although "function" has
// none.
constexpr std::array<std::pair<std::string_view, SourceEditorTheme::Colour>, 20> captures { {
    { "plain", SourceEditorTheme::Colour::plain },
    { "operator", SourceEditorTheme::Colour::plain },
    { "parameter", SourceEditorTheme::Colour::plain },
    { "variable", SourceEditorTheme::Colour::plain },
    { "boolean", SourceEditorTheme::Colour::keyword },
    { "constructor", SourceEditorTheme::Colour::keyword },
    { "include", SourceEditorTheme::Colour::keyword },
    { "keyword", SourceEditorTheme::Colour::keyword },
    { "keyword.function", SourceEditorTheme::Colour::keyword },
    { "keyword.return", SourceEditorTheme::Colour::keyword },
    { "punctuation.special", SourceEditorTheme::Colour::keyword },
    { "comment", SourceEditorTheme::Colour::comment },
    { "function.call", SourceEditorTheme::Colour::name },
    { "method", SourceEditorTheme::Colour::name },
    { "type", SourceEditorTheme::Colour::name },
    { "variable.builtin", SourceEditorTheme::Colour::name },
    { "string", SourceEditorTheme::Colour::string },
    { "text.literal", SourceEditorTheme::Colour::string },
    { "text.title", SourceEditorTheme::Colour::string },
    { "number", SourceEditorTheme::Colour::number },
} };

const Logger& themeLogger()
{
    static const Logger logger("VorlixSourceEditor", "Theme");
    return logger;
}

} // namespace

const SourceEditorTheme& SourceEditorTheme::shared()
{
    // A function-local static is built once even when two editors ask at the same time.
    static const SourceEditorTheme theme;
    return theme;
}

void SourceEditorTheme::loadResources()
{
    // The static's initialiser does the registering, so repeated calls from the theme and from
    // each query load cost nothing more.
    static const bool loaded = [] {
        initSourceEditorResources();
        return true;
    }();
    (void)loaded;
}

SourceEditorTheme::SourceEditorTheme()
{
    loadResources();
    const QColor fallback = QGuiApplication::palette().color(QPalette::Text);
    m_light.fill(fallback);
    m_dark.fill(fallback);
    QFile file(QStringLiteral(":/VorlixSourceEditor/Theme.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        themeLogger().error("The editor's colours are missing from its resources");
        return;
    }
    const QByteArray bytes = file.readAll();
    // The last argument turns exceptions off: malformed text gives a discarded value, which is no
    // object and ends in the branch below.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!json.is_object()) {
        themeLogger().error("The editor's colours could not be read");
        return;
    }
    bool complete = true;
    for (std::size_t i = 0; i < colourCount; ++i) {
        const auto entry = json.find(std::string(names[i]));
        // The object test must come before value(), which throws on other types. A null default
        // makes an absent key fail is_string() like a wrong type does, so the at() calls below
        // find strings.
        if (entry == json.end() || !entry->is_object() || !entry->value("light", nlohmann::json()).is_string()
            || !entry->value("dark", nlohmann::json()).is_string()) {
            complete = false;
            continue;
        }
        m_light[i] = QColor(QString::fromStdString(entry->at("light").get<std::string>()));
        m_dark[i] = QColor(QString::fromStdString(entry->at("dark").get<std::string>()));
    }
    // One skipped entry is enough to leave this false, though the entries that were read keep
    // their own colours.
    m_isLoaded = complete;
    if (!complete)
        themeLogger().error("Some of the editor's colours are missing; they show as plain text");
}

std::optional<SourceEditorTheme::Colour> SourceEditorTheme::colour(std::string_view captureName)
{
    for (const auto& [name, colour] : captures) {
        if (name == captureName)
            return colour;
    }
    return std::nullopt;
}

// Drops the last dotted part until a name is found: "keyword.control.import" is tried whole, then
// as "keyword.control", then as "keyword", which the table has. "function.builtin" ends at
// "function" and gives none, as does an empty name.
std::optional<SourceEditorTheme::Colour> SourceEditorTheme::drawnColour(std::string_view captureName)
{
    // The grammars' queries name captures more finely than the table does.
    for (std::string_view name = captureName; !name.empty();) {
        if (const auto found = colour(name))
            return found;
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos)
            break;
        name = name.substr(0, dot);
    }
    return std::nullopt;
}

QColor SourceEditorTheme::color(Colour colour, bool isDark) const
{
    const auto index = static_cast<std::size_t>(colour);
    return isDark ? m_dark[index] : m_light[index];
}

} // namespace vorlix
