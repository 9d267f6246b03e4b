/*
 * Works out how one row of the file tree looks: its symbol, title, highlighted match and icon
 * colour. label() puts these together, and displayName() builds on the choice made by
 * symbolName(). The colour is left to a callback, because it depends on the row's surroundings
 * when it is resolved. Symbol and colour both go through extensionOf, so they agree on what counts
 * as an extension.
 */
#include "App/ProjectEditor/ProjectFileNodeLabel.h"

#include "Base/Text/LocalizedSearch.h"

namespace vorlix {

namespace {

// Extensions compare exactly: SWIFT is not "swift".
std::string extensionOf(const ProjectFileNode& node)
{
    // A directory gives an empty string whatever its name, so a folder called Old.swift isn't
    // taken for a Swift file.
    return node.isDirectory() ? std::string() : node.path().extension().value_or(std::string());
}

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 1.0F);
}

} // namespace

// The order decides: a directory gets the folder symbol even if its name ends in xcodeproj, and a
// project definition is recognised before its extension is looked at.
QString ProjectFileNodeLabel::symbolName() const
{
    if (file.isDirectory())
        return QStringLiteral("folder.fill");
    if (file.isProjectDefinition())
        return QStringLiteral("app.grid");
    const std::string extension = extensionOf(file);
    if (extension == "swift")
        return QStringLiteral("swift");
    if (extension == "json")
        return QStringLiteral("curlybraces");
    if (extension == "plist")
        return QStringLiteral("list.bullet.rectangle");
    if (extension == "entitlements")
        return QStringLiteral("ticket");
    if (extension == "xcodeproj" || extension == "xcworkspace")
        return QStringLiteral("hammer");
    return QStringLiteral("doc");
}

QString ProjectFileNodeLabel::displayName() const
{
    const QString name = QString::fromStdString(file.displayName());
    // The extension is dropped only where the symbol already tells the type: Main.swift becomes
    // "Main", while notes.txt has the general symbol and keeps its full name.
    if (file.isDirectory() || symbolName() == QLatin1String("doc"))
        return name;
    const auto stem = file.path().stem();
    // A missing or empty stem falls back to the full name, so the row doesn't lose its title.
    return stem && !stem->empty() ? QString::fromStdString(*stem) : name;
}

FileRowLabel ProjectFileNodeLabel::label() const
{
    FileRowLabel label;
    label.symbolName = symbolName();
    label.iconColour = [style = IconStyle { file }](const FileRowEnvironment& environment) { return style.resolve(environment); };
    label.title = displayName();
    if (filterQuery.empty())
        return label;
    const LocalizedSearch search(filterQuery);
    // The search runs over the shown title, not the file name: for Main.swift the query "swift"
    // finds nothing in "Main".
    const std::string title = label.title.toStdString();
    // A row shown only for what lies below it, or matched by the part of its name the title
    // leaves out, stays plain.
    if (const auto match = search.firstMatch(title)) {
        label.isDimmed = true;
        label.emphasis = match;
    }
    return label;
}

// The first matching branch wins, and a prominent row is white whatever its type. A project
// definition with the json extension skips the json colour and reaches the last branch, which it
// shares with xcodeproj and xcworkspace. Info.plist has its own symbol but takes the colour of
// ordinary files.
QColor ProjectFileNodeLabel::IconStyle::resolve(const FileRowEnvironment& environment) const
{
    QColor colour;
    const bool dark = environment.isDark;
    const std::string extension = extensionOf(file);
    if (environment.isProminent)
        colour = Qt::white;
    else if (file.isDirectory())
        colour = dark ? rgb(0, 0.7523075938, 1.0) : rgb(0, 0.6613380313, 1.0);
    else if (extension == "swift")
        colour = dark ? rgb(1.0, 0.5871932507, 0.1580181122) : rgb(1.0, 0.4428959489, 0.1785286367);
    else if (extension == "json" && !file.isProjectDefinition())
        colour = dark ? rgb(1.0, 0.3074900806, 0.295656085) : rgb(1.0, 0, 0);
    else if (extension == "entitlements")
        colour = dark ? rgb(1.0, 0.8187862039, 0) : rgb(1.0, 0.7234054208, 0);
    else if (extension != "xcodeproj" && extension != "xcworkspace" && !file.isProjectDefinition())
        colour = dark ? rgb(0.7453474402, 0.9026039243, 1.0) : rgb(0.2928986549, 0.4990918636, 0.5854388475);
    else
        colour = dark ? rgb(0, 0.6263142228, 1.0) : rgb(0, 0.4316497147, 0.9956911206);
    // Applied after the branches, so an inactive window fades each colour to 0.2, the white of a
    // prominent row included.
    colour.setAlphaF(environment.isWindowActive ? 1.0F : 0.2F);
    return colour;
}

} // namespace vorlix
