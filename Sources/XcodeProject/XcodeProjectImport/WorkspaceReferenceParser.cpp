/*
 * Reads the FileRef locations of a workspace's XML in one pass, then turns those that end in
 * ".xcodeproj" into paths and opens them. The constructor stores the raw texts, and projectURLs
 * interprets them against a folder given later. workspaceProjects ties both together, using the
 * folder that holds the workspace bundle.
 */
#include "XcodeProject/XcodeProjectImport/WorkspaceReferenceParser.h"

#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"
#include "XcodeProject/XcodeProjectImport/StandardizedPath.h"

#include <QXmlStreamReader>

#include <system_error>

namespace vorlix {

namespace fs = std::filesystem;

WorkspaceReferenceParser::WorkspaceReferenceParser(std::string_view data)
{
    // The bytes are wrapped, not copied, so they must outlive the reader; it ends with this
    // constructor.
    QXmlStreamReader xml(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
    std::size_t depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Groups may nest, and the depth limit stops such input before the rest is read.
        if (++depth > XcodeProjectFileError::maximumNesting)
            throw XcodeProjectFileError(XcodeProjectFileError::Case::tooDeep, "contents.xcworkspacedata", {},
                                        static_cast<std::size_t>(xml.lineNumber()),
                                        static_cast<std::size_t>(xml.columnNumber()));
        if (xml.name() == u"FileRef" && xml.attributes().hasAttribute(QLatin1String("location")))
            m_rawProjectPaths.push_back(xml.attributes().value(QLatin1String("location")).toString().toStdString());
    }
    if (xml.hasError())
        throw XcodeProjectFileError(XcodeProjectFileError::Case::syntax, "contents.xcworkspacedata",
                                    xml.errorString().toStdString(), static_cast<std::size_t>(xml.lineNumber()),
                                    static_cast<std::size_t>(xml.columnNumber()));
}

std::vector<fs::path> WorkspaceReferenceParser::projectURLs(const fs::path& folder) const
{
    std::vector<fs::path> urls;
    for (const auto& raw : m_rawProjectPaths) {
        // The text up to the first colon is dropped: "group:Sub/App.xcodeproj" gives
        // "Sub/App.xcodeproj", and a text without a colon stays whole.
        const auto colon = raw.find(':');
        const std::string remainder = colon == std::string::npos ? raw : raw.substr(colon + 1);
        if (!remainder.ends_with(".xcodeproj"))
            continue;
        urls.push_back(appendingPathComponent(folder, remainder));
    }
    return urls;
}

std::map<std::string, PBXProjectFile> workspaceProjects(const fs::path& workspace)
{
    std::map<std::string, PBXProjectFile> projects;
    const auto contents = workspace / "contents.xcworkspacedata";
    // With an error code, a failed check counts as a missing file instead of throwing.
    std::error_code error;
    if (!fs::exists(contents, error))
        return projects;
    const std::string bytes = readProjectFile(contents);
    const WorkspaceReferenceParser parser(bytes);
    // Standardizing comes first because parent_path of "/w/App.xcworkspace/" would be the bundle
    // itself, not "/w".
    for (const auto& url : parser.projectURLs(standardizedPath(workspace).parent_path()))
        projects.insert_or_assign(url.native(), PBXProjectFile::open(url));
    return projects;
}

} // namespace vorlix
