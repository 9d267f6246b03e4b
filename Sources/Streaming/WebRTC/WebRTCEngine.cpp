/*
 * Loads the library that holds the WebRTC layer on first need and keeps the engine it hands out.
 * WebRTCEngine::shared() runs load() at most once, under a lock, and remembers a failure as well
 * as a success until lookOnlyAt() resets it. The two make() functions at the end go through
 * shared(): without an engine a peer connection is null, while a video source is still an object,
 * one that only counts its frames.
 */
#include "Streaming/WebRTC/WebRTCEngine.h"

#include "Base/Logging/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace vorlix {

namespace {

const Logger& engineLogger()
{
    static const Logger logger("WebRTCStreaming", "WebRTCEngine");
    return logger;
}

struct Loading {
    std::mutex mutex;
    // Set before the attempt's result is known, so a failed load is neither repeated nor logged
    // again at each call.
    bool tried = false;
    WebRTCEngine* engine = nullptr;
    std::optional<std::string> onlyAt;
};

// A local static is built at its first use, so it is ready even for a caller that runs during
// static initialisation.
Loading& loading()
{
    static Loading state;
    return state;
}

QStringList candidates(const std::optional<std::string>& onlyAt)
{
    if (onlyAt)
        return { QString::fromStdString(*onlyAt) };
    QStringList paths;
    // Qt knows the program's directory only once an application object exists.
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(WebRTCEngine::libraryName));
#ifdef VORLIX_WEBRTC_LIBRARY
    // Tests and benchmarks run programs of their own, elsewhere in the build.
    paths << QString::fromUtf8(VORLIX_WEBRTC_LIBRARY);
#endif
    return paths;
}

WebRTCEngine* load(const std::optional<std::string>& onlyAt)
{
    QStringList failures;
    for (const QString& path : candidates(onlyAt)) {
        if (!QFileInfo::exists(path)) {
            // Only a path named by lookOnlyAt() is reported as missing here; the usual places may
            // lack the library, and the message below covers the case that none has it.
            if (onlyAt)
                failures << QStringLiteral("no %1").arg(path);
            continue;
        }
        // Never unloaded: GStreamer keeps threads and types of its own once started.
        QLibrary library(path);
        const bool loaded = library.load();
        using Entry = WebRTCEngine* (*)();
        auto entry = loaded ? reinterpret_cast<Entry>(library.resolve(WebRTCEngine::entryPoint)) : nullptr;
        if (WebRTCEngine* engine = entry ? entry() : nullptr)
            return engine;
        failures << (loaded ? QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(WebRTCEngine::entryPoint))
                            : library.errorString());
    }
    if (failures.isEmpty())
        failures << QStringLiteral("no %1 beside %2")
                        .arg(QString::fromLatin1(WebRTCEngine::libraryName),
                            QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QStringLiteral("the program"));
    engineLogger().error("The WebRTC layer cannot be loaded: {}", failures.join(QStringLiteral("; ")).toStdString());
    return nullptr;
}

// Frames handed to a source when there is no WebRTC layer: counted, since nothing can send them.
class UnsentVideoSource final : public RTCVideoSource {
public:
    void didCaptureVideoFrame(RTCVideoCapturer&, const RTCVideoFrame&) override { ++m_delivered; }
    std::uint64_t deliveredFrameCount() const override { return m_delivered; }
    std::size_t encoderCount() const override { return 0; }

private:
    std::atomic<std::uint64_t> m_delivered { 0 };
};

} // namespace

WebRTCEngine* WebRTCEngine::shared()
{
    Loading& state = loading();
    std::lock_guard lock(state.mutex);
    if (!state.tried) {
        state.tried = true;
        state.engine = load(state.onlyAt);
    }
    return state.engine;
}

// An engine handed out earlier stays usable, because its library is not unloaded; only later calls
// of shared() see the new path.
void WebRTCEngine::lookOnlyAt(std::optional<std::string> path)
{
    Loading& state = loading();
    std::lock_guard lock(state.mutex);
    state.onlyAt = std::move(path);
    state.tried = false;
    state.engine = nullptr;
}

std::shared_ptr<RTCPeerConnection> RTCPeerConnection::make(const RTCConfiguration& configuration)
{
    WebRTCEngine* engine = WebRTCEngine::shared();
    return engine ? engine->makePeerConnection(configuration) : nullptr;
}

std::shared_ptr<RTCVideoSource> RTCVideoSource::make()
{
    // Never null, so a capturer can be wired up and run even where nothing can be sent.
    WebRTCEngine* engine = WebRTCEngine::shared();
    return engine ? engine->makeVideoSource() : std::make_shared<UnsentVideoSource>();
}

} // namespace vorlix
