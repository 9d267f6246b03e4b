/*
 * Writes an .xcarchive folder around a built app, and turns such an archive into an unsigned
 * package. The two halves meet in the archive's Info.plist: writeArchive records where the app
 * lies under Products, and xcodebuildExport reads that path back and accepts it in that one form.
 * An export goes from arguments to option file, link check, application path and packing, and
 * writes to the export folder once the package is complete in memory. Failures travel as
 * exceptions to the end of xcodebuildExport, which turns them into a line on standard error, a
 * FAILED line on standard output and a status.
 */
#include "StandIns/XcodeTools/XcodebuildArchive.h"

#include "Base/Core/Data.h"
#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Foundation/PropertyList/PropertyList.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "XcodeProject/Assets/ZipArchive.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

constexpr int usageStatus = 64;
constexpr int exportFailedStatus = 70;
// Checked against the file's size before anything is read into memory. A file of exactly 1048576
// bytes still passes, one byte more is refused.
constexpr std::uintmax_t propertyListSizeLimit = 1024 * 1024;

// Not derived from std::exception, so xcodebuildExport needs a handler of its own for it. The
// message is printed as it stands and so carries its own "error:" prefix.
struct ExportError {
    std::string message;
    int status = exportFailedStatus;
};

void line(std::FILE* stream, const std::string& text)
{
    const auto bytes = text + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// `what` names the file's role in the message. A missing file and one over the size limit end in
// the same "cannot read" error, because file_size reports the first through `error`.
JSON readPropertyList(const fs::path& file, const std::string& what)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error || size > propertyListSizeLimit)
        throw ExportError { "error: cannot read " + what + " at " + file.string() };
    std::ifstream in(file, std::ios::binary);
    const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return propertyListToJSON(bytes);
    } catch (const std::exception&) {
        throw ExportError { "error: " + what + " at " + file.string() + " is not a property list" };
    }
}

// Gives an empty string for a missing key, for a value that is not a string and for a JSON value
// that is not an object, so callers need one test for all three.
std::string textIn(const JSON& object, const char* key)
{
    const auto found = object.is_object() ? object.find(key) : object.end();
    return object.is_object() && found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Every link below the archive must end inside it: the archive may be someone else's, and
// packing what a link leads to would carry files from anywhere into the package.
void checkLinksStayInside(const fs::path& archive)
{
    // Resolved first, so that both sides of the comparison below are free of links. It throws when
    // the archive does not exist, which xcodebuildExport reports through its std::exception
    // handler.
    const auto root = fs::canonical(archive);
    std::error_code error;
    // Without the follow option, a link to a folder shows up as an entry to be checked and the
    // folder behind it is not walked.
    fs::recursive_directory_iterator walk(archive / "Products", fs::directory_options::none, error);
    if (error)
        throw ExportError { "error: the archive at " + archive.string() + " has no products" };
    for (const auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error)
            throw ExportError { "error: the archive's products cannot be read: " + error.message() };
        std::error_code kind;
        if (!walk->is_symlink(kind))
            continue;
        const auto target = fs::weakly_canonical(walk->path(), kind);
        // For an archive at /a/X.xcarchive, a link to /etc/hosts gives "../../etc/hosts", whose
        // first component is ".."; a link to a folder within gives a path such as
        // "Products/Applications".
        const auto relative = target.lexically_relative(root);
        if (kind || relative.empty() || *relative.begin() == "..")
            throw ExportError { "error: the archive's product " + walk->path().string() + " is a link that leads out of the archive" };
    }
}

} // namespace

std::optional<std::string> AuthenticationKey::problem() const
{
    // The sum tells the three cases apart: 0 is no key at all, 3 is a complete one, and 1 or 2 is
    // a key given in part.
    const int given = int(path.has_value()) + int(id.has_value()) + int(issuerID.has_value());
    if (given == 0)
        return std::nullopt;
    if (given != 3 || path->empty() || id->empty() || issuerID->empty())
        return "-authenticationKeyPath, -authenticationKeyID and -authenticationKeyIssuerID must be given together";
    std::ifstream in(*path, std::ios::binary);
    std::error_code error;
    // A stream alone is not enough: the regular-file test refuses a folder, and peek refuses an
    // empty file by meeting its end at once.
    if (!in || !fs::is_regular_file(*path, error) || in.peek() == std::char_traits<char>::eof())
        return "the authentication key at '" + *path + "' cannot be read";
    return std::nullopt;
}

void writeArchive(const fs::path& archivePath, const fs::path& app, const ArchiveSummary& summary)
{
    // Removing the old archive whole keeps files of an earlier app from mixing with the new one,
    // since the copy below adds to what it finds.
    fs::remove_all(archivePath);
    const auto applications = archivePath / "Products" / "Applications";
    fs::create_directories(applications);
    fs::create_directories(archivePath / "dSYMs");
    // Links are copied as links. A recursive copy without this option would follow them and store
    // the contents again.
    fs::copy(app, applications / app.filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // ApplicationPath is relative to Products, not to the archive: for Demo.app it is
    // "Applications/Demo.app", the two-component form that xcodebuildExport demands.
    const JSON info {
        { "ApplicationProperties",
            { { "ApplicationPath", "Applications/" + app.filename().string() }, { "CFBundleIdentifier", summary.bundleIdentifier },
                { "CFBundleShortVersionString", summary.version }, { "CFBundleVersion", summary.buildNumber }, { "Team", summary.team } } },
        { "ArchiveVersion", 2 },
        { "Name", summary.schemeName },
        { "SchemeName", summary.schemeName },
    };
    // Written last, so a copy that throws leaves an archive without Info.plist, which the export
    // refuses.
    AtomicFile::write(archivePath / "Info.plist", propertyListXML(info));
}

int xcodebuildExport(const std::vector<std::string>& arguments)
{
    try {
        std::map<std::string, std::string> values;
        AuthenticationKey key;
        // Serves twice: as the options accepted with a value in the loop, and as the list of those
        // that must be present after it.
        const std::set<std::string> valued { "-archivePath", "-exportPath", "-exportOptionsPlist" };
        for (std::size_t index = 0; index < arguments.size(); ++index) {
            const auto& argument = arguments[index];
            if (argument == "-exportArchive" || argument == "-allowProvisioningUpdates")
                continue;
            const bool keyOption = argument == "-authenticationKeyPath" || argument == "-authenticationKeyID" || argument == "-authenticationKeyIssuerID";
            if (!valued.contains(argument) && !keyOption)
                throw ExportError { "xcodebuild: error: invalid option '" + argument + "'", usageStatus };
            if (index + 1 >= arguments.size())
                throw ExportError { "xcodebuild: error: option '" + argument + "' requires at least one argument", usageStatus };
            // Steps over the value, so it is taken as it stands even when it begins with a dash.
            // An option given twice keeps its last value.
            const auto& value = arguments[++index];
            if (argument == "-authenticationKeyPath")
                key.path = value;
            else if (argument == "-authenticationKeyID")
                key.id = value;
            else if (argument == "-authenticationKeyIssuerID")
                key.issuerID = value;
            else
                values[argument] = value;
        }
        for (const auto& option : valued)
            if (!values.contains(option))
                throw ExportError { "xcodebuild: error: -exportArchive requires " + option, usageStatus };
        if (const auto problem = key.problem())
            throw ExportError { "xcodebuild: error: " + *problem, usageStatus };

        const fs::path archive = fs::absolute(values["-archivePath"]);
        const fs::path exportPath = fs::absolute(values["-exportPath"]);
        const JSON options = readPropertyList(values["-exportOptionsPlist"], "the export options");
        const auto method = textIn(options, "method");
        if (method.empty())
            throw ExportError { "error: exportOptionsPlist error for key 'method': expected a string such as app-store" };

        checkLinksStayInside(archive);
        const JSON info = readPropertyList(archive / "Info.plist", "the archive's Info.plist");
        const fs::path applicationPath = textIn(info.value("ApplicationProperties", JSON::object()), "ApplicationPath");
        const auto parts = std::vector<fs::path>(applicationPath.begin(), applicationPath.end());
        // "Applications/Demo.app" has two parts and passes. "/Applications/Demo.app" has three, as
        // the root counts, and a missing ApplicationPath has none; both are refused. The path
        // comes from the archive, so it must not be able to name a place outside
        // Products/Applications.
        if (parts.size() != 2 || parts[0] != "Applications" || !PathSafety::isSingleComponent(parts[1].string()) || parts[1].extension() != ".app")
            throw ExportError { "error: the archive at " + archive.string() + " holds no application" };
        const fs::path app = archive / "Products" / applicationPath;
        std::error_code error;
        // is_directory follows links, so a link to a folder has to be ruled out separately.
        if (!fs::is_directory(app, error) || fs::is_symlink(app, error))
            throw ExportError { "error: the archive's application " + app.string() + " is missing" };

        // A Mac bundle keeps its Info.plist under Contents, an iOS bundle at its top, so this one
        // file decides both the package format and the extension.
        const bool mac = fs::exists(app / "Contents" / "Info.plist", error);
        const auto package = mac ? packageData(app, PackageFormat::xar) : packageData(app, PackageFormat::zip, "Payload");
        if (!package)
            throw ExportError { "error: the application " + app.string() + " cannot be packed" };
        // Comes after packing, so an app that cannot be packed leaves no new export folder behind.
        fs::create_directories(exportPath);
        const auto output = exportPath / (app.stem().string() + (mac ? ".pkg" : ".ipa"));
        AtomicFile::write(output, *package);
        AtomicFile::write(exportPath / "ExportOptions.plist", propertyListXML(options));

        line(stderr, "note: nothing was signed and nothing was uploaded: " + output.filename().string() + " is an unsigned package (method "
                + method + ", team " + textIn(options, "teamID") + ", signing style " + textIn(options, "signingStyle") + ")");
        line(stdout, "Exported " + app.stem().string() + " to: " + exportPath.string());
        line(stdout, "** EXPORT SUCCEEDED **");
        return 0;
    } catch (const ExportError& failure) {
        line(stderr, failure.message);
        line(stdout, "** EXPORT FAILED **");
        return failure.status;
    } catch (const std::exception& failure) {
        // Reached by file-system failures, among others, whose text has no prefix of its own.
        line(stderr, std::string("error: ") + failure.what());
        line(stdout, "** EXPORT FAILED **");
        return exportFailedStatus;
    }
}

} // namespace vorlix::standin
