#include "App/Icons/IconComposerRenderer.h"

#include "Base/Async/Background.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Race.h"
#include "Base/Core/Crypto.h"
#include "Base/Core/UUID.h"
#include "Base/Files/AppPaths.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Graphics/Images/ImageData.h"
#include "XcodeProject/Assets/ZipArchive.h"

#include <QPointer>

#include <fmt/format.h>

#include <fstream>

#include <sys/stat.h>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

const Logger& iconComposerRendererLogger()
{
    static const Logger instance("com.vorlix", "IconComposerRenderer");
    return instance;
}

// Cache files are named by the key alone, and only a key of our own making names one.
bool isCacheKey(const std::string& key)
{
    return key.size() == 32 && std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

fs::path cacheFile(const fs::path& folder, const std::string& key)
{
    return folder / (key + ".png");
}

// Removed, whatever the work in it came to, when the render that made it ends.
struct TemporaryFolder {
    fs::path path;
    explicit TemporaryFolder(const std::string& prefix)
    {
        std::error_code error;
        const fs::path parent = AppPaths::temporary();
        fs::create_directories(parent, error);
        path = parent / (prefix + UUID::random().uuidString());
        if (!fs::create_directory(path, error))
            path.clear();
    }
    ~TemporaryFolder()
    {
        if (path.empty())
            return;
        std::error_code error;
        fs::remove_all(path, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// Runs a tool to its end within the time limit; false when it cannot start, fails or overruns.
Task<bool> runTool(std::vector<std::string> arguments)
{
    Process::Configuration configuration {
        .arguments = std::move(arguments),
        .standardOutput = Process::Output::Discard,
        .standardError = Process::Output::Discard,
    };
    try {
        auto run = [configuration](std::stop_token stop) { return Process::run(configuration, std::move(stop)); };
        auto running = withTimeout(IconComposerRenderer::toolTimeLimit, std::move(run));
        const auto result = co_await std::move(running);
        co_return result.status.isSuccess();
    } catch (const std::exception& failure) {
        iconComposerRendererLogger().error("{} could not compile an icon: {}", configuration.arguments.front(), failure.what());
        co_return false;
    }
}

} // namespace

IconComposerRenderer& IconComposerRenderer::shared()
{
    // Never torn down while the application runs.
    static auto* renderer = new IconComposerRenderer();
    return *renderer;
}

IconComposerRenderer::IconComposerRenderer()
{
    std::error_code error;
    fs::create_directories(previewCacheDirectory(), error);
}

IconComposerRenderer::IconComposerRenderer(fs::path diskCacheURL, QObject* parent)
    : QObject(parent)
    , m_diskCacheURL(std::move(diskCacheURL))
{
    // Without the folder, disk lookups miss and writes fail quietly.
    std::error_code error;
    fs::create_directories(*m_diskCacheURL, error);
}

fs::path IconComposerRenderer::diskCacheURL() const
{
    if (m_diskCacheURL)
        return *m_diskCacheURL;
    const fs::path folder = previewCacheDirectory();
    std::error_code error;
    fs::create_directories(folder, error);
    return folder;
}

IconComposerRenderer::~IconComposerRenderer() = default;

fs::path IconComposerRenderer::previewCacheDirectory()
{
    return AppPaths::caches() / "IconComposerPreviews";
}

std::optional<QImage> IconComposerRenderer::cachedPreview(const std::string& key)
{
    return diskCachedImage(previewCacheDirectory(), key);
}

std::optional<QImage> IconComposerRenderer::diskCachedImage(const fs::path& folder, const std::string& key)
{
    if (!isCacheKey(key))
        return std::nullopt;
    std::error_code error;
    const fs::path file = cacheFile(folder, key);
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    return imageFromFile(file);
}

std::string IconComposerRenderer::fileCacheKey(const fs::path& file)
{
    double seconds = 0;
    struct stat attributes {};
    if (::stat(file.c_str(), &attributes) == 0)
        seconds = static_cast<double>(attributes.st_mtim.tv_sec) + static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
    return digestKey(fmt::format("{}:{:.6f}", file.string(), seconds));
}

std::string IconComposerRenderer::digestKey(const Data& bytes)
{
    return sha256Hex(bytes).substr(0, 32);
}

std::string IconComposerRenderer::digestKey(std::string_view bytes)
{
    return sha256Hex(bytes).substr(0, 32);
}

Task<std::optional<QImage>> IconComposerRenderer::renderedImage(fs::path iconFile, std::stop_token stop)
{
    auto key = fileCacheKey(iconFile);
    Render render = [iconFile]() -> Task<std::optional<QImage>> {
        // Only the exact extension names a document; anything else is a file holding a zip.
        if (iconFile.extension() == ".icon")
            co_return co_await renderIconBundle(iconFile);
        auto reading = runInBackground([iconFile] { return readBoundedFile(iconFile, maximumUnpackedSize); });
        auto bytes = co_await std::move(reading);
        if (!bytes)
            co_return std::nullopt;
        co_return co_await renderIconArchive(std::move(*bytes));
    };
    co_return co_await renderedImage(std::move(key), std::move(render), std::move(stop));
}

Task<std::optional<QImage>> IconComposerRenderer::renderedImage(AppIcon appIcon, std::stop_token stop)
{
    auto bytes = appIcon.imageData();
    if (!bytes)
        co_return std::nullopt;
    // The record's text is the key, so a record need not be decoded to be found again.
    auto key = digestKey(appIcon.data);
    Render render = [archive = std::move(*bytes)]() { return renderIconArchive(archive); };
    co_return co_await renderedImage(std::move(key), std::move(render), std::move(stop));
}

Task<std::optional<QImage>> IconComposerRenderer::renderedImage(Data iconData, std::stop_token stop)
{
    auto key = digestKey(iconData);
    Render render = [archive = std::move(iconData)]() { return renderIconArchive(archive); };
    co_return co_await renderedImage(std::move(key), std::move(render), std::move(stop));
}

Task<> IconComposerRenderer::prerender(std::vector<AppIcon> icons, std::stop_token stop)
{
    std::vector<Task<std::optional<QImage>>> renders;
    for (auto& icon : icons)
        if (icon.isIconComposer())
            renders.push_back(renderedImage(std::move(icon), stop));
    for (auto& render : renders)
        co_await std::move(render);
}

Task<std::optional<QImage>> IconComposerRenderer::renderedImage(std::string key, Render render, std::stop_token stop)
{
    // Copied out before returning: g++ 12 moves from what a co_return names.
    if (auto found = m_memoryCache.find(key); found != m_memoryCache.end()) {
        std::optional<QImage> cached = found->second;
        co_return cached;
    }
    // Looked up and entered without a suspension between, so one key never renders twice at once.
    // The flight is held here before it starts: one that ends at once takes its entry, and the
    // reference into the map, with it.
    auto& slot = m_inFlight[key];
    std::shared_ptr<InFlight> flight = slot;
    if (!flight) {
        flight = std::make_shared<InFlight>();
        slot = flight;
        detach(fly(QPointer(this), diskCacheURL(), key, std::move(render), flight), iconComposerRendererLogger());
    }
    co_await flight->done.wait(std::move(stop));
    // Every waiter takes a copy of the one result.
    std::optional<QImage> result = flight->result;
    co_return result;
}

Task<> IconComposerRenderer::fly(
    QPointer<IconComposerRenderer> owner, fs::path cache, std::string key, Render render, std::shared_ptr<InFlight> flight)
{
    std::optional<QImage> image;
    try {
        // Tasks are named before they are awaited: g++ 12 destroys temporaries made inside a
        // co_await expression twice.
        auto lookup = runInBackground([cache, key] { return diskCachedImage(cache, key); });
        image = co_await std::move(lookup);
        if (!image) {
            auto rendering = render();
            image = co_await std::move(rendering);
            if (image && isCacheKey(key)) {
                // A disk entry that cannot be written is only missed after a restart.
                auto writing = runInBackground([cache, key, picture = *image] {
                    if (auto png = pngData(picture)) {
                        std::ofstream out(cacheFile(cache, key), std::ios::binary | std::ios::trunc);
                        out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
                    }
                });
                co_await std::move(writing);
            }
        }
    } catch (const std::exception& failure) {
        iconComposerRendererLogger().error("An Icon Composer icon could not be rendered: {}", failure.what());
        image.reset();
    }
    if (owner) {
        owner->m_inFlight.erase(key);
        if (image) {
            owner->m_memoryCache[key] = *image;
            emit owner->rendered(QString::fromStdString(key));
        }
    }
    flight->result = std::move(image);
    flight->done.set();
}

Task<std::optional<QImage>> IconComposerRenderer::renderIconBundle(fs::path icon, std::stop_token stop)
{
    const TemporaryFolder folder("IconComposerRender-");
    if (folder.path.empty())
        co_return std::nullopt;
    // Absolute, so that no path reaches the compiler looking like an option.
    std::error_code error;
    const fs::path document = fs::absolute(icon, error);
    if (error)
        co_return std::nullopt;
    std::vector<std::string> arguments { "xcrun", "actool", "--compile", folder.path.string(), "--app-icon", document.stem().string(),
        "--output-partial-info-plist", (folder.path / "Info.plist").string(), "--platform", "iphoneos", "--minimum-deployment-target",
        "18.0", document.string() };
    const bool compiled = co_await runTool(std::move(arguments));
    if (!compiled)
        co_return std::nullopt;
    // The job holds the path only: the pool may release a job after its caller has resumed, and
    // the folder, owned by this frame alone, must be gone by the time the render ends.
    auto choosing = runInBackground([path = folder.path] { return largestRenderedPNG(path); }, stop);
    co_return co_await std::move(choosing);
}

Task<std::optional<QImage>> IconComposerRenderer::renderIconArchive(Data archive, std::stop_token stop)
{
    // Counted before anything is written: a few kilobytes of zip must not fill the disk.
    auto counting = runInBackground([&archive] { return zipUnpacksWithin(archive, maximumUnpackedSize); }, stop);
    const bool fits = co_await std::move(counting);
    if (!fits)
        co_return std::nullopt;
    const TemporaryFolder folder("IconComposerExtract-");
    if (folder.path.empty())
        co_return std::nullopt;
    const fs::path zip = folder.path / "icon.zip";
    auto writing = runInBackground([&archive, zip] {
        std::ofstream out(zip, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        out.close();
        return bool(out);
    }, stop);
    const bool written = co_await std::move(writing);
    if (!written)
        co_return std::nullopt;
    // ditto refuses entries that lead outside the folder and links that do.
    std::vector<std::string> arguments { "ditto", "-x", "-k", zip.string(), folder.path.string() };
    const bool unpacked = co_await runTool(std::move(arguments));
    if (!unpacked)
        co_return std::nullopt;
    std::optional<fs::path> document;
    std::error_code error;
    for (fs::directory_iterator it(folder.path, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        // Only a folder the unpacking made: a link named like a document is none.
        if (it->path().extension() == ".icon" && fs::is_directory(it->symlink_status())) {
            document = it->path();
            break;
        }
    }
    if (error || !document)
        co_return std::nullopt;
    co_return co_await renderIconBundle(*document, std::move(stop));
}

std::optional<QImage> IconComposerRenderer::largestRenderedPNG(const fs::path& folder)
{
    std::optional<QImage> largest;
    qint64 largestArea = -1;
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (it->path().extension() != ".png")
            continue;
        auto image = imageFromFile(it->path());
        if (!image)
            continue;
        const qint64 area = qint64(image->width()) * image->height();
        if (area > largestArea) {
            largestArea = area;
            largest = std::move(image);
        }
    }
    if (error)
        return std::nullopt;
    return largest;
}

} // namespace vorlix
