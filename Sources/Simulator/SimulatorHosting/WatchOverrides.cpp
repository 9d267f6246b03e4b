#include "Simulator/SimulatorHosting/WatchOverrides.h"

#include "Base/Files/AtomicFile.h"
#include "Base/Files/PathSafety.h"
#include "Base/JSON/JSONCodec.h"
#include "Foundation/PropertyList/PropertyListFile.h"

#include <system_error>
#include <vector>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

// A selection names one folder: a short line.
constexpr std::size_t selectionLimit = 4096;

fs::path nanoTimeKit(const fs::path& dataDirectory)
{
    return dataDirectory / "Library" / "NanoTimeKit";
}

fs::path facesFolder(const fs::path& dataDirectory)
{
    return nanoTimeKit(dataDirectory) / "CollectionStores" / "GlobalStores" / "LibraryFaces" / "Faces";
}

std::string trimmedASCII(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

bool isNumber(const JSON& object, const char* key, double expected)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number() && it->get<double>() == expected;
}

// A folder of the store itself, not a link that leads elsewhere.
bool isFaceFolder(const fs::path& folder)
{
    std::error_code error;
    return fs::symlink_status(folder, error).type() == fs::file_type::directory && !error;
}

bool isText(const JSON& object, const char* key, std::string_view expected)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && it->get<std::string>() == expected;
}

} // namespace

std::optional<fs::path> WatchOverrides::faceFile(const fs::path& faceFolder)
{
    const fs::path file = faceFolder / "face.json";
    std::error_code error;
    return fs::exists(file, error) ? std::optional<fs::path>(file) : std::nullopt;
}

std::optional<fs::path> WatchOverrides::selectedFaceFile(const fs::path& dataDirectory)
{
    const fs::path faces = facesFolder(dataDirectory);
    if (const auto selection = readBoundedFile(nanoTimeKit(dataDirectory) / "Backups" / "selectedFace", selectionLimit)) {
        const std::string name = trimmedASCII(std::string_view(reinterpret_cast<const char*>(selection->data()), selection->size()));
        // The selection comes from the device's disk: it may name a folder of the store only.
        if (!name.empty() && PathSafety::isSingleComponent(name) && isFaceFolder(faces / name))
            if (auto file = faceFile(faces / name))
                return file;
    }
    std::error_code error;
    fs::directory_iterator entries(faces, error);
    if (error)
        return std::nullopt;
    std::vector<fs::path> found;
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error)
            return std::nullopt;
        if (!isFaceFolder(it->path()))
            continue;
        if (auto file = faceFile(it->path()))
            found.push_back(*file);
    }
    return found.size() == 1 ? std::optional<fs::path>(found.front()) : std::nullopt;
}

bool WatchOverrides::isUneditedDefaultFace(std::string_view document)
{
    const JSON face = JSON::parse(document, nullptr, false);
    if (!face.is_object())
        return false;
    if (!isText(face, "analytics id", "bignumeralsdigital") && !isText(face, "bundle id", "com.apple.NTKBigNumeralsDigitalFaceBundle"))
        return false;
    if (face.contains("complications"))
        return false;
    const auto metrics = face.find("metrics");
    if (metrics == face.end() || !metrics->is_object())
        return false;
    return isNumber(*metrics, "origin", 9) && isNumber(*metrics, "editedState", 1);
}

std::string_view WatchOverrides::defaultFaceDocument()
{
    static constexpr std::string_view document = R"({"analytics id":"whistler-digital","face type":"whistler-digital","forMigration":false,)"
        R"("metrics":{"editedState":2,"dateLastEdited":1777618111.968214,"dateCreated":1777618027.435472,"origin":5,"numberOfGizmoEdits":2},)"
        R"("customization":{"color":"multicolor","numerals":"style 1","background":"style 1"},)"
        R"("complications":{"date":{"app":"date","date style":"weekday and day"},)"
        R"("bottom right":{"app":"com.apple.shortcuts.watch","descriptor":{"containerBundleIdentifier":"com.apple.shortcuts.watch",)"
        R"("kind":"LaunchShortcutsWidget","extensionBundleIdentifier":"com.apple.shortcuts.watch.ShortcutsWidget"},"type":56,)"
        R"("extension":"com.apple.shortcuts.watch"},"bottom center":{"app":"astronomy orrery"},"bottom left":{"app":"astronomy earth"},)"
        R"("top left":{"app":"com.apple.DateComplicationsHost","descriptor":{"containerBundleIdentifier":"com.apple.DateComplicationsHost",)"
        R"("kind":"com.apple.CalendarWidget.CalendarDateComplication","extensionBundleIdentifier":"com.apple.DateComplicationsHost.DateComplications"},)"
        R"("type":56,"extension":"com.apple.DateComplicationsHost"},)"
        R"("center":{"app":"com.apple.nanonews","descriptor":{"containerBundleIdentifier":"com.apple.nanonews","kind":"NewsArticleWidget",)"
        R"("extensionBundleIdentifier":"com.apple.nanonews.widget"},"type":56,"extension":"com.apple.nanonews"}},"version":4})";
    return document;
}

std::string WatchOverrides::readFaceDocument(const fs::path& file)
{
    const auto bytes = readBoundedFile(file, faceDocumentLimit);
    if (!bytes)
        throw std::system_error(std::make_error_code(std::errc::io_error), "Cannot read " + file.string() + " (unreadable or too large)");
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

bool WatchOverrides::applyDefaultFace(const fs::path& dataDirectory)
{
    const auto file = selectedFaceFile(dataDirectory);
    if (!file)
        return false;
    if (!isUneditedDefaultFace(readFaceDocument(*file)))
        return false;
    AtomicFile::write(*file, defaultFaceDocument());
    return true;
}

} // namespace vorlix
