#pragma once

#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Service/Records/AppIcon.h"

#include <QImage>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// Makes Icon Composer icons showable: compiles an ".icon" document with the asset compiler
// (`xcrun actool`) into a temporary folder, keeps the largest PNG it writes, and caches that in
// memory for the life of the process and on disk as "<key>.png", so a preview rendered once
// shows at once, also after a restart. Icons come as a file (an ".icon" folder, or a file
// holding a zip archive of one), as a service icon record, or as the bytes of such an archive.
// Concurrent requests for one icon share one render; a failure is never cached, so the next
// request tries again. Nothing here raises or reports: a failure is no image.
//
// Main thread; the renders run on their own (processes, and workers for the file work), and
// a render goes on when a caller stops waiting for it, so its result still fills the caches.
class IconComposerRenderer : public QObject {
    Q_OBJECT
public:
    using Render = std::function<Task<std::optional<QImage>>()>;

    // What an archive may unpack to, and how long one compile or unpacking may take: the
    // documents come from projects and peers.
    static constexpr std::uint64_t maximumUnpackedSize = 50 * 1024 * 1024;
    static constexpr std::chrono::seconds toolTimeLimit { 30 };

    // The one renderer of the application, made on first use; its disk cache is
    // previewCacheDirectory(), where the views look for previews.
    static IconComposerRenderer& shared();
    // A renderer over its own disk cache folder, made when missing.
    explicit IconComposerRenderer(std::filesystem::path diskCacheURL, QObject* parent = nullptr);
    ~IconComposerRenderer() override;

    Task<std::optional<QImage>> renderedImage(std::filesystem::path iconFile, std::stop_token stop = {});
    // A record of media type iconComposer; data that is not Base64 gives nothing at once.
    Task<std::optional<QImage>> renderedImage(AppIcon appIcon, std::stop_token stop = {});
    Task<std::optional<QImage>> renderedImage(Data iconData, std::stop_token stop = {});
    // Renders the Icon Composer records among `icons` side by side; returns when all are done.
    Task<> prerender(std::vector<AppIcon> icons, std::stop_token stop = {});
    // Memory, then an in-flight render of the key, then the disk, then `render`.
    Task<std::optional<QImage>> renderedImage(std::string key, Render render, std::stop_token stop = {});

    std::filesystem::path diskCacheURL() const;
    // Whether a render is still going, awaited or not: one whose views have gone runs on to its end.
    bool hasRendersInFlight() const { return !m_inFlight.empty(); }
    // What memory holds of the key, without waiting for anything.
    std::optional<QImage> memoryImage(const std::string& key) const
    {
        const auto found = m_memoryCache.find(key);
        return found == m_memoryCache.end() ? std::nullopt : std::optional(found->second);
    }

    // Safe from any thread.
    static std::filesystem::path previewCacheDirectory();
    // The disk entry of the key in previewCacheDirectory(), read now: for views that show a
    // preview in the frame they are made in.
    static std::optional<QImage> cachedPreview(const std::string& key);
    static std::optional<QImage> diskCachedImage(const std::filesystem::path& folder, const std::string& key);
    // A file's key: its path and modification time, so that a change of either renders anew
    // without the file being read.
    static std::string fileCacheKey(const std::filesystem::path& file);
    // SHA-256 of the bytes, its first 16 bytes in lowercase hexadecimal.
    static std::string digestKey(const Data& bytes);
    static std::string digestKey(std::string_view bytes);

    // The renders themselves, each in a temporary folder of its own that is gone when they end.
    static Task<std::optional<QImage>> renderIconBundle(std::filesystem::path icon, std::stop_token stop = {});
    static Task<std::optional<QImage>> renderIconArchive(Data archive, std::stop_token stop = {});
    // The PNG of the largest pixel area directly in the folder; the first of equals wins.
    static std::optional<QImage> largestRenderedPNG(const std::filesystem::path& folder);

signals:
    // An image entered the memory cache: views showing the key's placeholder can redraw.
    void rendered(const QString& key);

private:
    struct InFlight {
        Event done;
        std::optional<QImage> result;
    };
    static Task<> fly(QPointer<IconComposerRenderer> owner, std::filesystem::path cache, std::string key, Render render,
        std::shared_ptr<InFlight> flight);

    IconComposerRenderer();

    // Absent for the shared renderer, which follows previewCacheDirectory() (the same folder
    // for the life of the application, and each test's own in the tests).
    std::optional<std::filesystem::path> m_diskCacheURL;
    std::unordered_map<std::string, QImage> m_memoryCache;
    std::unordered_map<std::string, std::shared_ptr<InFlight>> m_inFlight;
};

} // namespace vorlix
