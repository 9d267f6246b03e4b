/*
 * Streams through a scheme's XML once and fills an XCSchemeFile as elements open and close. There
 * is no tree: a pointer to the action being read and two flags for the enclosing element decide
 * where a runnable or a buildable reference belongs. References met in other places are ignored.
 * XML errors are checked after the loop, so a scheme is returned only when the whole document
 * parsed.
 */
#include "XcodeProject/ProjectFile/XCSchemeFile.h"

#include "XcodeProject/ProjectFile/XcodeProjectFileError.h"

#include <QXmlStreamReader>

namespace vorlix {

namespace {

using Case = XcodeProjectFileError::Case;

// Gives an empty string both for a missing attribute and for an empty one; callers that must tell
// them apart ask hasAttribute.
std::string attribute(const QXmlStreamReader& xml, const char* name)
{
    return xml.attributes().value(QLatin1String(name)).toString().toStdString();
}

} // namespace

XCSchemeFile XCSchemeFile::read(const std::filesystem::path& path)
{
    const std::string bytes = readProjectFile(path);
    XCSchemeFile scheme;
    scheme.name = path.stem().string();

    // fromRawData does not copy, so `bytes` has to outlive the reader and stay unchanged while it
    // runs.
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Points at one of the optionals inside `scheme`, and is set only after that optional has been
    // given a value.
    std::optional<Action>* currentAction = nullptr;
    bool inBuildEntries = false;
    bool inRunnable = false;
    int depth = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The root element is level 1, so 512 levels pass and the 513th throws.
            if (++depth > static_cast<int>(XcodeProjectFileError::maximumNesting))
                throw XcodeProjectFileError(Case::tooDeep, path, {}, static_cast<std::size_t>(xml.lineNumber()),
                                            static_cast<std::size_t>(xml.columnNumber()));
            const auto element = xml.name();
            const auto actionWithDefault = [&](std::optional<Action>& action, const char* fallback) {
                const auto configuration = attribute(xml, "buildConfiguration");
                // The fallback applies only when the attribute is absent; buildConfiguration=""
                // stays an empty name.
                action = Action{xml.attributes().hasAttribute(QLatin1String("buildConfiguration")) ? configuration : fallback, std::nullopt};
                currentAction = &action;
            };
            if (element == u"BuildAction") {
                // Creates an empty list, so a build action without entries differs from no build
                // action at all.
                scheme.buildActionEntries.emplace();
                currentAction = nullptr;
            } else if (element == u"BuildActionEntries") {
                inBuildEntries = true;
            } else if (element == u"LaunchAction") {
                actionWithDefault(scheme.launchAction, "Debug");
            } else if (element == u"TestAction") {
                actionWithDefault(scheme.testAction, "Debug");
            } else if (element == u"ProfileAction") {
                actionWithDefault(scheme.profileAction, "Release");
            } else if (element == u"AnalyzeAction") {
                actionWithDefault(scheme.analyzeAction, "Debug");
            } else if (element == u"ArchiveAction") {
                actionWithDefault(scheme.archiveAction, "Release");
            } else if (currentAction && (currentAction == &scheme.launchAction || currentAction == &scheme.profileAction)
                       && !(*currentAction)->runnable
                       && (element == u"BuildableProductRunnable" || element == u"RemoteRunnable" || element == u"PathRunnable")) {
                // The first runnable of a launch or profile action wins, since the condition above
                // demands that none is set yet. Only the buildable product kind opens the flag
                // that lets a following reference attach to it.
                const auto kind = element == u"BuildableProductRunnable" ? Runnable::Kind::buildableProduct
                    : element == u"RemoteRunnable"                       ? Runnable::Kind::remote
                                                                         : Runnable::Kind::path;
                (*currentAction)->runnable = Runnable{kind, std::nullopt};
                inRunnable = kind == Runnable::Kind::buildableProduct;
            } else if (element == u"BuildableReference") {
                BuildableReference reference{attribute(xml, "BlueprintName"), attribute(xml, "ReferencedContainer")};
                // Build entries collect every reference, in file order, while a runnable keeps
                // just its first.
                if (inBuildEntries && scheme.buildActionEntries)
                    scheme.buildActionEntries->push_back(std::move(reference));
                else if (inRunnable && currentAction && !(*currentAction)->runnable->buildableReference)
                    (*currentAction)->runnable->buildableReference = std::move(reference);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            const auto element = xml.name();
            if (element == u"BuildActionEntries")
                inBuildEntries = false;
            else if (element == u"BuildableProductRunnable")
                inRunnable = false;
            else if (element.endsWith(u"Action"))
                currentAction = nullptr;
        }
    }
    // An error also makes atEnd() true, so bad or truncated XML ends the loop and is reported here
    // with its position.
    if (xml.hasError())
        throw XcodeProjectFileError(Case::syntax, path, xml.errorString().toStdString(),
                                    static_cast<std::size_t>(xml.lineNumber()),
                                    static_cast<std::size_t>(xml.columnNumber()));
    return scheme;
}

} // namespace vorlix
