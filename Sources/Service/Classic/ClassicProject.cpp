/*
 * Turns a project's colour texts into usable colours and works out where its files live on disk.
 * The three colour getters share one fallback helper, so unknown text is replaced when read and
 * the record keeps what it received. The two folder functions share documentsFolder, which may
 * create the Documents folder, and then append names without checking that the result exists.
 * Callers must handle an empty result and create the deeper folders before writing there.
 */
#include "Service/Classic/ClassicProject.h"

#include "Base/Files/PathSafety.h"

#include <QStandardPaths>

#include <system_error>

namespace vorlix {

// Pairs with the extern line after the struct in the header; both must name the same record.
VORLIX_JSON_RECORD_INSTANTIATE(ClassicProject);

namespace {

ProjectColor colorOrDefault(const std::string& text, ProjectColor::NamedColor fallback)
{
    if (auto color = ProjectColor::fromRawValue(text))
        return *color;
    return ProjectColor::named(fallback);
}

// The user's Documents folder, made when missing; none when it cannot be had.
std::optional<std::filesystem::path> documentsFolder()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (location.isEmpty())
        return std::nullopt;
    std::filesystem::path folder(location.toStdString());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // create_directories returns false without an error when the folder already exists, so the
    // error code is tested and not the return value.
    if (error || !std::filesystem::is_directory(folder, error))
        return std::nullopt;
    return folder;
}

} // namespace

// appIcon has no parameter, so a project built here starts without one; assign the field
// afterwards when there is an icon.
ClassicProject::ClassicProject(ID id, std::string name, std::string iconSymbol, std::string accentColor, std::string foregroundColor,
    std::string backgroundColor, std::string version, std::string instructions, std::string minOSVersion, ProjectCapabilities capabilities,
    ProjectKind kind, std::optional<QUrl> publicURL, std::optional<ID> remixSourceProjectID, Date createdAt, Date updatedAt,
    std::optional<Commit::ID> currentCommitID, std::optional<Commit::ID> rollbackCommitID)
    : id(std::move(id))
    , name(std::move(name))
    , iconSymbol(std::move(iconSymbol))
    , accentColor(std::move(accentColor))
    , foregroundColor(std::move(foregroundColor))
    , backgroundColor(std::move(backgroundColor))
    , version(std::move(version))
    , instructions(std::move(instructions))
    , minOSVersion(std::move(minOSVersion))
    , capabilities(std::move(capabilities))
    , kind(kind)
    , publicURL(std::move(publicURL))
    , remixSourceProjectID(std::move(remixSourceProjectID))
    , createdAt(createdAt)
    , updatedAt(updatedAt)
    , currentCommitID(std::move(currentCommitID))
    , rollbackCommitID(std::move(rollbackCommitID))
{ }

ProjectColor ClassicProject::accentProjectColor() const
{
    return colorOrDefault(accentColor, ProjectColor::NamedColor::blue);
}

ProjectColor ClassicProject::foregroundProjectColor() const
{
    return colorOrDefault(foregroundColor, ProjectColor::NamedColor::white);
}

ProjectColor ClassicProject::backgroundProjectColor() const
{
    return colorOrDefault(backgroundColor, ProjectColor::NamedColor::accentColor);
}

SymbolAppIconConfiguration ClassicProject::iconConfiguration() const
{
    return SymbolAppIconConfiguration { iconSymbol, accentColor, foregroundColor, backgroundColor };
}

ProjectReference ClassicProject::projectReference() const
{
    return ProjectReference(id);
}

std::optional<std::filesystem::path> ClassicProject::dataFolderURL(const ID& id)
{
    // Tested first, so a refused identifier does not even create Documents. An absolute path would
    // otherwise replace the whole result, because operator/ then drops its left side. An accepted
    // "p1" gives Data/p1 inside Documents.
    if (!PathSafety::isSingleComponent(id.base))
        return std::nullopt;
    auto documents = documentsFolder();
    if (!documents)
        return std::nullopt;
    return *documents / "Data" / id.base;
}

std::optional<std::filesystem::path> ClassicProject::newProjectDataFolderURL()
{
    auto documents = documentsFolder();
    if (!documents)
        return std::nullopt;
    return *documents / "Data" / "New";
}

} // namespace vorlix
