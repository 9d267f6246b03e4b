// The WebRTC layer over GStreamer's webrtcbin, built as a library of its own that the program
// loads at the first stream (Streaming/WebRTC/WebRTCEngine.h). It exports one function; the
// rest is hidden.
#include "Streaming/WebRTC/WebRTCEngine.h"

#include "Streaming/WebRTC/RemoteCandidates.h"

#include "Base/Async/Resumption.h"
#include "Base/Logging/Logger.h"

// GLib's headers name members `signals`, which Qt defines as a keyword.
#undef signals
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <agent.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace vorlix {

namespace {

const Logger& rTCPeerConnectionLogger()
{
    static const Logger instance("WebRTCStreaming", "WebRTC");
    return instance;
}

// GStreamer is initialised once per process, before the first pipeline.
void initializeGStreamer()
{
    // Encoder::make and GstPeerConnection::make both come here, in either order and on any thread;
    // call_once makes a second caller wait until gst_init has finished.
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// The new element has a floating reference, which gst_bin_add takes over. A missing plugin gives
// null and is logged by its factory name, so callers check the result before they link or
// configure it.
GstElement* makeElement(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        rTCPeerConnectionLogger().error("GStreamer element {} is missing", factory);
    return element;
}

// Gives the message in the reply's error field, or `fallback` when there is no reply, no such
// field or no error in it. gst_structure_get hands out a copy of the error, which is freed here.
std::string errorText(const GstStructure* reply, const char* fallback)
{
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        std::string text = error ? error->message : fallback;
        if (error)
            g_error_free(error);
        return text;
    }
    return fallback;
}

// Emits a webrtcbin action with a promise and waits until it is answered (or interrupted,
// as when the pipeline stops).
Task<std::shared_ptr<GstPromise>> awaitPromise(std::function<void(GstPromise*)> action, std::stop_token stop)
{
    Resumption done;
    // The promise gets a copy of the Resumption in a box of its own, and firing that copy wakes
    // the co_await below. The box lives as long as the promise, so an answer that comes after a
    // cancelled wait still finds it, when this coroutine is gone.
    auto* box = new Resumption(done);
    GstPromise* promise = gst_promise_new_with_change_func([](GstPromise*, gpointer data) { static_cast<Resumption*>(data)->fire(); }, box,
        [](gpointer data) { delete static_cast<Resumption*>(data); });
    std::shared_ptr<GstPromise> owned(promise, gst_promise_unref);
    // Runs once per call even when a stop was requested before; applyDescription relies on this to
    // free its description inside the action.
    action(promise);
    // When the stop was already requested, this fires within the constructor and the wait below
    // ends at once.
    std::stop_callback onStop(stop, [done] { done.fire(); });
    const int woke = co_await done;
    (void)woke;
    if (stop.stop_requested())
        throw CancelledError();
    // The promise is settled by now, so this does not block; it only tells an answer from an
    // interruption.
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        throw WebRTCError("The operation was interrupted");
    co_return owned;
}

bool isLinkLocal(const std::string& candidate)
{
    return candidate.find(" 169.254.") != std::string::npos || candidate.find(" fe80:") != std::string::npos
        || candidate.find(" FE80:") != std::string::npos;
}

} // namespace

// ---- The layer's classes ----

// The limits of one encoder: senders that ask for the same limits share its frames.
struct RTCVideoEncoding {
    // These two are the key of GstVideoSource's encoder map. An unset limit is a value of its own:
    // {none, 30} and {2000000, 30} are two encoders, while two senders with {2000000, 30} share
    // one.
    std::optional<int> maxBitrateBps;
    std::optional<int> maxFramerate;
    auto operator<=>(const RTCVideoEncoding&) const = default;
};

class RTCVideoOutlet;
class GstRtpSender;

class GstVideoSource final : public RTCVideoSource {
public:
    GstVideoSource() = default;
    ~GstVideoSource() override;
    GstVideoSource(const GstVideoSource&) = delete;
    GstVideoSource& operator=(const GstVideoSource&) = delete;

    void didCaptureVideoFrame(RTCVideoCapturer& capturer, const RTCVideoFrame& frame) override;
    std::uint64_t deliveredFrameCount() const override { return m_delivered; }
    std::size_t encoderCount() const override;

    // One encoder and what it feeds.
    struct Encoder;

private:
    friend class GstRtpSender;
    // The outlet from now on receives the encoder's frames for `encoding` (made on first use),
    // starting with a key frame.
    void join(const RTCVideoEncoding& encoding, const std::shared_ptr<RTCVideoOutlet>& outlet);
    // An encoder that no outlet uses any more stops.
    void leave(const RTCVideoEncoding& encoding, const std::shared_ptr<RTCVideoOutlet>& outlet);

    // Guards the map and every push into its encoders. Where an Encoder's mutex is needed too,
    // this one is taken first, and the streaming thread takes only the Encoder's.
    mutable std::mutex m_mutex;
    // An entry exists only while some outlet uses it: join() adds it with its first outlet and
    // leave() removes it with its last.
    std::map<RTCVideoEncoding, std::shared_ptr<Encoder>> m_encoders;
    std::atomic<std::uint64_t> m_delivered { 0 };
};

class GstRtpSender final : public RTCRtpSender {
public:
    GstRtpSender(std::shared_ptr<GstVideoSource> source, GstElement* packetiserSource);
    ~GstRtpSender() override;
    GstRtpSender(const GstRtpSender&) = delete;
    GstRtpSender& operator=(const GstRtpSender&) = delete;

    RTCRtpParameters parameters() const override;
    void setParameters(const RTCRtpParameters& parameters) override;
    void requestKeyFrame() override;

    void start();
    void stop();

private:
    std::shared_ptr<GstVideoSource> m_source;
    // Shared with the encoder that feeds it, whose streaming thread may still be delivering a
    // frame when the sender goes.
    std::shared_ptr<RTCVideoOutlet> m_outlet;
    mutable std::mutex m_mutex;
    RTCRtpParameters m_parameters;
    // The first encoding of m_parameters reduced to an encoder key. While the sender runs, this is
    // the encoder to leave on a change or a stop, so it has to change together with the outlet's
    // move.
    RTCVideoEncoding m_encoding;
    bool m_started = false;
    // Final: nothing resets it, so a stopped sender cannot be started again.
    bool m_stopped = false;
};

class GstDataChannel final : public RTCDataChannel {
public:
    explicit GstDataChannel(GstWebRTCDataChannel* channel);
    ~GstDataChannel() override;
    GstDataChannel(const GstDataChannel&) = delete;
    GstDataChannel& operator=(const GstDataChannel&) = delete;

    std::string label() const override;
    void setDelegate(std::weak_ptr<RTCDataChannelDelegate> delegate) override;
    bool sendData(const Data& bytes, bool isBinary) override;

private:
    static void onString(GstWebRTCDataChannel*, const char* text, void* self);
    static void onData(GstWebRTCDataChannel*, GBytes* bytes, void* self);
    void receive(const Data& bytes, bool isBinary);

    GstWebRTCDataChannel* m_channel;
    std::mutex m_mutex;
    std::weak_ptr<RTCDataChannelDelegate> m_delegate;
};

class GstPeerConnection final : public RTCPeerConnection {
public:
    // None when the pipeline cannot be built (a GStreamer element is missing).
    static std::shared_ptr<RTCPeerConnection> make(const RTCConfiguration& configuration);
    ~GstPeerConnection() override;
    GstPeerConnection(const GstPeerConnection&) = delete;
    GstPeerConnection& operator=(const GstPeerConnection&) = delete;

    void setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate) override;
    std::shared_ptr<RTCRtpSender> addTrack(const std::shared_ptr<RTCVideoTrack>& track, const std::vector<std::string>& streamIds) override;
    std::shared_ptr<RTCDataChannel> dataChannel(const std::string& label, bool ordered) override;
    Task<SessionDescription> offer(std::stop_token stop = {}) override;
    Task<SessionDescription> answer(std::stop_token stop = {}) override;
    Task<> setLocalDescription(SessionDescription description, std::stop_token stop = {}) override;
    Task<> setRemoteDescription(SessionDescription description, std::stop_token stop = {}) override;
    Task<> addIceCandidate(ICECandidate candidate, std::stop_token stop = {}) override;
    void close() override;
    bool isClosed() const override;
    RTCIceConnectionState iceConnectionState() const override;
    RTCPeerConnectionState connectionState() const override;

    // The pipeline and what its callbacks reach; defined with them.
    struct Shared;

private:
    explicit GstPeerConnection(std::shared_ptr<Shared> shared);
    void start();

    // Static and given Shared by value, so that a waiting coroutine keeps the pipeline alive even
    // if the connection object is destroyed in the meantime.
    static Task<SessionDescription> create(std::shared_ptr<Shared> shared, bool offer, std::stop_token stop);
    static Task<> applyDescription(std::shared_ptr<Shared> shared, SessionDescription description, bool local, std::stop_token stop);

    std::shared_ptr<Shared> m_shared;
};

// ---- Video source, its encoders and tracks ----

namespace {

// The handler runs directly on the thread that posts the message, so errors are logged without a
// main loop to read the bus.
void logPipelineErrors(GstElement* pipeline)
{
    gst_bus_set_sync_handler(
        GST_ELEMENT_BUS(pipeline),
        [](GstBus*, GstMessage* message, gpointer) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                rTCPeerConnectionLogger().error(
                    "Pipeline error from {}: {}", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error ? error->message : "");
                if (error)
                    g_error_free(error);
            }
            // Messages are dropped after a look at them; nothing reads this bus, and they would
            // otherwise pile up in its queue.
            return GST_BUS_DROP;
        },
        nullptr, nullptr);
}

// Encoded frames waiting in one viewer's packetiser. A connection that cannot keep up loses
// frames here and starts again from a key frame, so it never holds up the encoder or the
// other viewers.
constexpr guint64 maximumQueuedEncodedFrames = 8;

} // namespace

// One encoding of a source: its frames converted for the encoder, rate-capped and
// VP8-encoded once, on the pipeline's own streaming thread, and handed to every outlet.
struct GstVideoSource::Encoder {
    // The one owned reference here. `source` and `encoder` below are borrowed from the pipeline
    // and valid as long as it is.
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    GstElement* encoder = nullptr;
    // Under the source's lock, as are the pushes.
    std::optional<std::int64_t> firstTimeStamp;
    // Guards `outlets` alone, so the streaming thread can read the list without the source's lock,
    // which is held during pushes and while an encoder is built.
    std::mutex mutex;
    std::vector<std::shared_ptr<RTCVideoOutlet>> outlets;

    static std::shared_ptr<Encoder> make(const RTCVideoEncoding& encoding);
    ~Encoder()
    {
        // The pipeline's callback holds a plain pointer to this object, so its streaming thread
        // must have ended before the members go. GStreamer also wants a pipeline in the NULL state
        // before its last reference is dropped.
        stop();
        if (pipeline)
            gst_object_unref(pipeline);
    }
    // Never on the pipeline's own thread: this waits for it.
    void stop()
    {
        if (pipeline)
            gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    void push(const RTCVideoFrame& frame);
    // Any thread: the next frame out is a key frame.
    void requestKeyFrame()
    {
        // The event enters at the encoder's output and travels upstream into it. Since the encoder
        // is shared, every outlet joined to it receives the resulting key frame.
        GstPad* output = gst_element_get_static_pad(encoder, "src");
        gst_pad_send_event(output, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(output);
    }
    static GstFlowReturn onSample(GstAppSink* sink, gpointer self);
};

// What one sender's packetiser is fed: the frames of one encoder, from a key frame on.
class RTCVideoOutlet {
public:
    // Holds a reference of its own, so a frame that is delivered late, when the connection's
    // pipeline has already been dropped, still meets a valid element.
    explicit RTCVideoOutlet(GstElement* packetiserSource) : m_source(GST_ELEMENT(gst_object_ref(packetiserSource))) { }
    ~RTCVideoOutlet()
    {
        if (m_caps)
            gst_caps_unref(m_caps);
        gst_object_unref(m_source);
    }
    RTCVideoOutlet(const RTCVideoOutlet&) = delete;
    RTCVideoOutlet& operator=(const RTCVideoOutlet&) = delete;

    // Frames come from this encoder only from now on, beginning with a key frame.
    void useEncoder(const std::shared_ptr<GstVideoSource::Encoder>& encoder)
    {
        {
            // The lock ends with this block because restartFromKeyFrame takes it again. From here
            // on, deliver() turns away frames that the previous encoder still had under way.
            std::lock_guard lock(m_mutex);
            m_encoder = encoder;
            m_from = encoder.get();
        }
        restartFromKeyFrame();
    }

    // Any thread: nothing more reaches the viewer until a key frame, which the encoder is
    // asked for.
    void restartFromKeyFrame()
    {
        std::shared_ptr<GstVideoSource::Encoder> encoder;
        {
            std::lock_guard lock(m_mutex);
            // Set before the encoder is asked, so no delta frame slips through between the request
            // and the key frame that answers it.
            m_awaitingKeyFrame = true;
            encoder = m_encoder.lock();
        }
        // Outside the lock: the event goes into another pipeline, whose streaming thread may be
        // waiting for this very mutex in deliver().
        if (encoder)
            encoder->requestKeyFrame();
    }

    // On the encoder's streaming thread.
    void deliver(const GstVideoSource::Encoder* from, GstSample* sample)
    {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!buffer)
            return;
        // A frame that needs earlier ones carries the delta flag; without it the frame can be
        // decoded alone.
        const bool keyFrame = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        {
            std::lock_guard lock(m_mutex);
            if (from != m_from)
                return; // of an encoder this outlet has just left
            // With 8 frames queued, the next one is dropped and m_overflowed is set. When a later
            // frame finds, say, 3 queued, it is dropped as well, but the flag clears and one key
            // frame is requested below; that key frame is the next to go through.
            const bool full = gst_app_src_get_current_level_buffers(GST_APP_SRC(m_source)) >= maximumQueuedEncodedFrames;
            if (full || m_overflowed) {
                // A key frame is asked for once the connection takes frames again: one that is
                // stuck (not negotiated yet, or gone quiet) must not make every viewer's frames
                // key frames.
                m_awaitingKeyFrame = true;
                m_overflowed = full;
                if (full)
                    return;
            } else if (!m_awaitingKeyFrame || keyFrame) {
                GstCaps* caps = gst_sample_get_caps(sample);
                // Caps are set again only when they differ, for example after the picture's size
                // changed, so that an unchanged stream is not renegotiated at each frame.
                if (caps && (!m_caps || !gst_caps_is_equal(caps, m_caps))) {
                    gst_caps_replace(&m_caps, caps);
                    gst_app_src_set_caps(GST_APP_SRC(m_source), caps);
                }
                // The same encoded bytes for every viewer; each connection's own clock stamps them.
                GstBuffer* copy = gst_buffer_copy(buffer);
                GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
                GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
                // Refused while the connection does not play: it starts again from a key frame.
                m_awaitingKeyFrame = gst_app_src_push_buffer(GST_APP_SRC(m_source), copy) != GST_FLOW_OK;
                return;
            } else {
                return; // the viewer could not decode it
            }
        }
        // Reached only by the first frame after an overflow has drained, and with the lock
        // released, since restartFromKeyFrame takes it.
        restartFromKeyFrame();
    }

private:
    GstElement* m_source;
    std::mutex m_mutex;
    // Weak because the encoder already holds its outlets; a strong pointer would keep both alive
    // for good.
    std::weak_ptr<GstVideoSource::Encoder> m_encoder;
    // Only compared with the sender of a frame, never followed, so it may outlast the encoder.
    const GstVideoSource::Encoder* m_from = nullptr;
    // True from the start: a decoder can do nothing with delta frames before its first key frame.
    bool m_awaitingKeyFrame = true;
    bool m_overflowed = false;
    GstCaps* m_caps = nullptr;
};

// Builds and starts the chain appsrc, videoconvert, videorate, vp8enc, appsink. A missing element,
// a failed link or a refused start gives null, and the destructor of `made` then releases the
// pipeline with whatever was added to it.
std::shared_ptr<GstVideoSource::Encoder> GstVideoSource::Encoder::make(const RTCVideoEncoding& encoding)
{
    initializeGStreamer();
    auto made = std::make_shared<Encoder>();
    made->pipeline = gst_pipeline_new(nullptr);
    logPipelineErrors(made->pipeline);
    GstElement* source = makeElement("appsrc");
    GstElement* convert = makeElement("videoconvert");
    GstElement* rate = makeElement("videorate");
    GstElement* encoder = makeElement("vp8enc");
    GstElement* sink = makeElement("appsink");
    // Elements that do exist are added before the check below, so the pipeline owns them and frees
    // them if another one is missing.
    for (GstElement* element : { source, convert, rate, encoder, sink })
        if (element)
            gst_bin_add(GST_BIN(made->pipeline), element);
    if (!source || !convert || !rate || !encoder || !sink)
        return nullptr;
    made->source = source;
    made->encoder = encoder;
    // A live source that never queues more than a couple of frames: a slow encoder drops the
    // oldest instead of falling behind.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "max-buffers", guint64(2), "leaky-type", 2, nullptr);
    // videorate may drop frames but not repeat them: 60 frames a second against a max-rate of 30
    // lose about every second one, and a screen that stands still costs no extra frames.
    g_object_set(rate, "drop-only", TRUE, nullptr);
    // One encoder thread: libvpx's VP8 threads wait for each other's macroblock rows by
    // spinning, and on a machine with other work (the simulator drawing, the viewers'
    // connections) a frame then takes hundreds of milliseconds instead of a few.
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", 8, "keyframe-max-dist", 60, "error-resilient", 1, "threads", 1, nullptr);
    g_object_set(convert, "n-threads", 4u, nullptr);
    if (encoding.maxBitrateBps)
        g_object_set(encoder, "target-bitrate", *encoding.maxBitrateBps, nullptr);
    if (encoding.maxFramerate)
        g_object_set(rate, "max-rate", *encoding.maxFramerate, nullptr);
    // Encoded frames leave as soon as they are ready instead of waiting for their time on the
    // clock, and the sink does not hold on to the last one.
    g_object_set(sink, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
    if (!gst_element_link_many(source, convert, rate, encoder, sink, nullptr))
        return nullptr;
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = &Encoder::onSample;
    // The callback gets a plain pointer, which is enough because ~Encoder stops the pipeline
    // first. It is installed before the pipeline plays, so no sample is missed.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, made.get(), nullptr);
    if (gst_element_set_state(made->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return nullptr;
    return made;
}

GstFlowReturn GstVideoSource::Encoder::onSample(GstAppSink* sink, gpointer self)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // No sample comes when the sink is stopping, which is not an error.
    if (!sample)
        return GST_FLOW_OK;
    auto* encoder = static_cast<Encoder*>(self);
    std::vector<std::shared_ptr<RTCVideoOutlet>> outlets;
    {
        std::lock_guard lock(encoder->mutex);
        // The list is copied so that delivery runs without the mutex and does not hold up join()
        // or leave(). An outlet that has moved to another encoder since the copy recognises the
        // stale frame in deliver().
        outlets = encoder->outlets;
    }
    for (const auto& outlet : outlets)
        outlet->deliver(encoder, sample);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Needs the source's lock and a frame with a buffer; didCaptureVideoFrame sees to both.
void GstVideoSource::Encoder::push(const RTCVideoFrame& frame)
{
    const PixelBuffer& pixels = *frame.buffer;
    // The caps on the appsrc remember the size of the last frame. A turn from 1170x2532 to
    // 2532x1170 sets new ones and the chain renegotiates; a frame of the same size leaves them
    // alone.
    GstCaps* current = gst_app_src_get_caps(GST_APP_SRC(source));
    bool sameSize = false;
    if (current) {
        int width = 0, height = 0;
        const GstStructure* structure = gst_caps_get_structure(current, 0);
        sameSize = gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height)
            && width == int(pixels.width()) && height == int(pixels.height());
        gst_caps_unref(current);
    }
    if (!sameSize) {
        // Full-range BT.601, as the capturer converts.
        GstCaps* caps
            = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "NV12", "width", G_TYPE_INT, int(pixels.width()), "height",
                G_TYPE_INT, int(pixels.height()), "framerate", GST_TYPE_FRACTION, 60, 1, "colorimetry", G_TYPE_STRING, "1:4:0:0", nullptr);
        gst_app_src_set_caps(GST_APP_SRC(source), caps);
        gst_caps_unref(caps);
    }
    // Timestamps count from the first frame this encoder sees, so an encoder made in the middle of
    // a capture starts at zero too.
    if (!firstTimeStamp)
        firstTimeStamp = frame.timeStampNs;
    // The buffer is handed over without a copy; the pool gets it back once the encoder is done.
    auto* keep = new std::shared_ptr<const PixelBuffer>(frame.buffer);
    // The heap-held shared_ptr is the buffer's claim on the pixels; GStreamer deletes it when the
    // memory is released, on whatever thread that happens. The memory is marked read-only because
    // other encoders of the source may be reading the same pixels.
    GstBuffer* buffer
        = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(pixels.bytes().data()), pixels.bytes().size(), 0,
            pixels.bytes().size(), keep, [](gpointer data) { delete static_cast<std::shared_ptr<const PixelBuffer>*>(data); });
    // With a first stamp of 5000 ms, a frame stamped 5016 ms gets 16 ms. One stamped before the
    // first gets 0, as a negative difference would become a huge unsigned time.
    GST_BUFFER_PTS(buffer) = GstClockTime(std::max<std::int64_t>(0, frame.timeStampNs - *firstTimeStamp));
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 60;
    // Takes over the buffer's reference, so there is nothing to release here.
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
}

GstVideoSource::~GstVideoSource()
{
    std::map<RTCVideoEncoding, std::shared_ptr<Encoder>> encoders;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock and stopped outside it, since stop() waits for each encoder's
        // streaming thread.
        encoders.swap(m_encoders);
    }
    for (auto& [encoding, encoder] : encoders)
        encoder->stop();
}

void GstVideoSource::didCaptureVideoFrame(RTCVideoCapturer&, const RTCVideoFrame& frame)
{
    // Counts every frame handed in, also one without a buffer or one that no encoder is there to
    // take.
    ++m_delivered;
    if (!frame.buffer)
        return;
    // Held over the pushes, so an encoder cannot leave the map between two of them. A push only
    // queues the frame; the encoding happens on each pipeline's own thread.
    std::lock_guard lock(m_mutex);
    for (auto& [encoding, encoder] : m_encoders)
        encoder->push(frame);
}

std::size_t GstVideoSource::encoderCount() const
{
    std::lock_guard lock(m_mutex);
    return m_encoders.size();
}

void GstVideoSource::join(const RTCVideoEncoding& encoding, const std::shared_ptr<RTCVideoOutlet>& outlet)
{
    std::shared_ptr<Encoder> encoder;
    {
        std::lock_guard lock(m_mutex);
        auto entry = m_encoders.find(encoding);
        if (entry == m_encoders.end()) {
            // Made under the source's lock, so two senders that join with the same limits at the
            // same time cannot build two encoders. If it cannot be built, the outlet is joined to
            // nothing and receives no frames.
            encoder = Encoder::make(encoding);
            if (!encoder)
                return;
            m_encoders.emplace(encoding, encoder);
        } else {
            encoder = entry->second;
        }
        std::lock_guard outlets(encoder->mutex);
        encoder->outlets.push_back(outlet);
    }
    // Only after the outlet is in the list, so the key frame this asks for finds it there. It runs
    // outside the source's lock, which the request does not need.
    outlet->useEncoder(encoder);
}

void GstVideoSource::leave(const RTCVideoEncoding& encoding, const std::shared_ptr<RTCVideoOutlet>& outlet)
{
    // Keeps the encoder alive until stop() has returned. The streaming thread may briefly hold a
    // reference of its own in restartFromKeyFrame, and must not be the one to drop the last,
    // because the destructor waits for that thread.
    std::shared_ptr<Encoder> unused;
    {
        std::lock_guard lock(m_mutex);
        auto entry = m_encoders.find(encoding);
        if (entry == m_encoders.end())
            return;
        {
            std::lock_guard outlets(entry->second->mutex);
            std::erase(entry->second->outlets, outlet);
            // With two viewers on one encoding, the first to leave only shrinks the list; the
            // second empties it, and the encoder goes.
            if (entry->second->outlets.empty())
                unused = entry->second;
        }
        if (unused)
            m_encoders.erase(entry);
    }
    // Both locks are released by now. The streaming thread that stop() waits for takes the
    // Encoder's mutex in onSample, so holding it here would block both.
    if (unused)
        unused->stop();
}

// ---- Sender ----

GstRtpSender::GstRtpSender(std::shared_ptr<GstVideoSource> source, GstElement* packetiserSource)
    : m_source(std::move(source))
    , m_outlet(std::make_shared<RTCVideoOutlet>(packetiserSource))
    , m_parameters { { RTCRtpEncodingParameters {} } }
{ }

// The encoder holds the outlet, not the sender, so without this it would go on encoding for a
// sender that no longer exists.
GstRtpSender::~GstRtpSender()
{
    stop();
}

RTCRtpParameters GstRtpSender::parameters() const
{
    std::lock_guard lock(m_mutex);
    return m_parameters;
}

void GstRtpSender::setParameters(const RTCRtpParameters& parameters)
{
    // Only the first encoding counts, and a limit of zero or less is treated as no limit. The
    // parameters are still stored as given, so parameters() returns what was set.
    RTCVideoEncoding encoding;
    if (!parameters.encodings.empty()) {
        const RTCRtpEncodingParameters& first = parameters.encodings.front();
        if (first.maxBitrateBps && *first.maxBitrateBps > 0)
            encoding.maxBitrateBps = first.maxBitrateBps;
        if (first.maxFramerate && *first.maxFramerate > 0)
            encoding.maxFramerate = first.maxFramerate;
    }
    RTCVideoEncoding previous;
    bool moves;
    {
        std::lock_guard lock(m_mutex);
        m_parameters = parameters;
        previous = std::exchange(m_encoding, encoding);
        // Before the start or after the stop only the key is stored: start() will join with the
        // latest one, and a stopped sender stays out. Equal limits leave the stream untouched,
        // without a new key frame.
        moves = m_started && !m_stopped && previous != encoding;
    }
    // Out of the old encoder first: the viewer never gets frames of two encoders mixed.
    if (moves) {
        m_source->leave(previous, m_outlet);
        m_source->join(encoding, m_outlet);
    }
}

// The encoder is joined here and not in the constructor, so a track that is added before the
// connection plays costs no encoding. A second call does nothing, which lets both addTrack and
// GstPeerConnection::start call it.
void GstRtpSender::start()
{
    RTCVideoEncoding encoding;
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_stopped)
            return;
        m_started = true;
        encoding = m_encoding;
    }
    m_source->join(encoding, m_outlet);
}

void GstRtpSender::stop()
{
    RTCVideoEncoding encoding;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        // Set even when the sender never started, so that a later start() does not join an
        // encoder. In that case there is nothing to leave.
        m_stopped = true;
        if (!m_started)
            return;
        encoding = m_encoding;
    }
    m_source->leave(encoding, m_outlet);
}

void GstRtpSender::requestKeyFrame()
{
    m_outlet->restartFromKeyFrame();
}

// ---- Data channel ----

GstDataChannel::GstDataChannel(GstWebRTCDataChannel* channel) : m_channel(GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel)))
{
    // The handlers get a plain `this`, so the destructor has to disconnect them; it finds both by
    // that pointer.
    g_signal_connect(m_channel, "on-message-string", G_CALLBACK(&GstDataChannel::onString), this);
    g_signal_connect(m_channel, "on-message-data", G_CALLBACK(&GstDataChannel::onData), this);
}

GstDataChannel::~GstDataChannel()
{
    // First of all, so no new message is handed to an object that is being destroyed.
    g_signal_handlers_disconnect_by_data(m_channel, this);
    std::lock_guard lock(m_mutex);
    g_object_unref(m_channel);
}

std::string GstDataChannel::label() const
{
    gchar* label = nullptr;
    // g_object_get returns a copy of the string, which the caller frees.
    g_object_get(m_channel, "label", &label, nullptr);
    std::string text = label ? label : "";
    g_free(label);
    return text;
}

void GstDataChannel::setDelegate(std::weak_ptr<RTCDataChannelDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

// Text and binary are different message types on the wire, so the receiver learns from `isBinary`
// which it was. False means that the channel did not take the message; the error's text is not
// passed on.
bool GstDataChannel::sendData(const Data& bytes, bool isBinary)
{
    GError* error = nullptr;
    bool sent;
    if (isBinary) {
        // Copies the bytes, so the caller's data may go as soon as this returns.
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        sent = gst_webrtc_data_channel_send_data_full(m_channel, data, &error);
        g_bytes_unref(data);
    } else {
        std::string text(bytes.begin(), bytes.end());
        sent = gst_webrtc_data_channel_send_string_full(m_channel, text.c_str(), &error);
    }
    if (error)
        g_error_free(error);
    return sent;
}

void GstDataChannel::onString(GstWebRTCDataChannel*, const char* text, void* self)
{
    // A null string is passed on as an empty text message.
    std::string_view view = text ? text : "";
    static_cast<GstDataChannel*>(self)->receive(Data(view.begin(), view.end()), false);
}

void GstDataChannel::onData(GstWebRTCDataChannel*, GBytes* bytes, void* self)
{
    gsize size = 0;
    // GLib may return null for bytes of length zero, so an empty message takes the same way as a
    // missing one.
    const auto* data = static_cast<const std::uint8_t*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    static_cast<GstDataChannel*>(self)->receive(data ? Data(data, data + size) : Data {}, true);
}

void GstDataChannel::receive(const Data& bytes, bool isBinary)
{
    std::shared_ptr<RTCDataChannelDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        // Locked into a strong pointer and called after the mutex is released: the delegate stays
        // alive during the call and may call setDelegate from inside it. If it is gone, the
        // message is dropped.
        delegate = m_delegate.lock();
    }
    if (delegate)
        delegate->didReceiveMessage(*this, bytes, isBinary);
}

// ---- Peer connection ----

struct GstPeerConnection::Shared {
    RTCConfiguration configuration;
    GstElement* pipeline = nullptr;
    // Borrowed: the pipeline it was added to owns it.
    GstElement* webrtc = nullptr;
    std::mutex mutex;
    std::weak_ptr<RTCPeerConnectionDelegate> delegate;
    // Weak, because the connection holds this object. Callbacks need it to pass the connection
    // itself to the delegate.
    std::weak_ptr<RTCPeerConnection> owner;
    bool started = false;
    bool closed = false;
    int nextPad = 0;
    // The peer as its applied description names it, and the candidates that came before it
    // (on the owner's thread): a candidate is only checked against the session it is for.
    std::optional<SignalledPeer> remotePeer;
    std::vector<ICECandidate> earlyCandidates;
    // Under the mutex: the connection's state callback asks them for key frames.
    std::vector<std::shared_ptr<GstRtpSender>> senders;

    ~Shared()
    {
        if (pipeline) {
            // For the case that make() gives up before there is a connection to close; after
            // close() the pipeline is already in this state.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    // The delegate and its connection, unless the connection was closed.
    std::pair<std::shared_ptr<RTCPeerConnectionDelegate>, std::shared_ptr<RTCPeerConnection>> target()
    {
        // Both are locked at once, so a callback has either a live delegate and connection for its
        // whole call or nothing. After close() it gets an empty pair, which silences events that
        // were still under way.
        std::lock_guard lock(mutex);
        if (closed)
            return {};
        return { delegate.lock(), owner.lock() };
    }
};

namespace {

using SharedBox = std::weak_ptr<void>;

// Turns a signal handler's data back into the object, or null when that is gone. `S` must be the
// type that was boxed, since the box itself no longer knows it.
template<class S>
std::shared_ptr<S> unbox(gpointer data)
{
    return std::static_pointer_cast<S>(static_cast<SharedBox*>(data)->lock());
}

// GLib calls this when a handler is disconnected, at the latest when webrtcbin is destroyed; each
// connected signal has a box of its own to delete.
void deleteBox(gpointer data, GClosure*)
{
    delete static_cast<SharedBox*>(data);
}

} // namespace

namespace {

// Passes a gathered candidate to the delegate, which has to send it to the other end. The
// configuration filters what is signalled here: under noHost "... typ host" is left out, and with
// link-local networks disabled so is one on 169.254.10.2.
void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    auto shared = unbox<GstPeerConnection::Shared>(data);
    if (!shared || !candidate)
        return;
    std::string text = candidate;
    const RTCConfiguration& configuration = shared->configuration;
    if (configuration.iceTransportPolicy == RTCIceTransportPolicy::noHost && text.find(" typ host") != std::string::npos)
        return;
    if (configuration.disableLinkLocalNetworks && isLinkLocal(text))
        return;
    auto [delegate, owner] = shared->target();
    if (delegate && owner)
        delegate->didGenerateIceCandidate(*owner, ICECandidate { text, std::int32_t(mline), std::nullopt });
}

void onIceConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    auto shared = unbox<GstPeerConnection::Shared>(data);
    if (!shared)
        return;
    // The new state is read from the element, as a notify signal does not carry it. The cast below
    // works because both enums use the same numbers, such as 4 for failed.
    GstWebRTCICEConnectionState state;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    auto [delegate, owner] = shared->target();
    if (delegate && owner)
        delegate->didChangeIceConnectionState(*owner, RTCIceConnectionState(int(state)));
}

// Media reaches the viewer only once DTLS is up too; whatever was sent before is lost, so
// every track starts again from a key frame then.
void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data)
{
    auto shared = unbox<GstPeerConnection::Shared>(data);
    if (!shared)
        return;
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    if (state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
        return;
    std::vector<std::shared_ptr<GstRtpSender>> senders;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->closed)
            return;
        // Copied under the mutex and asked outside it, since each request goes on into an
        // encoder's pipeline.
        senders = shared->senders;
    }
    for (const auto& sender : senders)
        sender->requestKeyFrame();
}

void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data)
{
    auto shared = unbox<GstPeerConnection::Shared>(data);
    if (!shared)
        return;
    // Takes its own reference on the channel. Without a delegate to receive it, the wrapper is
    // destroyed right here and its handlers go with it.
    auto wrapped = std::make_shared<GstDataChannel>(channel);
    auto [delegate, owner] = shared->target();
    if (delegate && owner)
        delegate->didOpenDataChannel(*owner, std::move(wrapped));
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    auto shared = unbox<GstPeerConnection::Shared>(data);
    // webrtcbin also reports the sink pads that addTrack requests from it; only its source pads
    // carry remote media.
    if (!shared || GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // A remote video stream: depayload, decode and hand BGRA pictures to the track.
    GstElement* depay = makeElement("rtpvp8depay");
    GstElement* decoder = makeElement("vp8dec");
    GstElement* convert = makeElement("videoconvert");
    GstElement* sink = makeElement("appsink");
    if (!depay || !decoder || !convert || !sink)
        return;
    // Turning a phone screen into BGRA takes one core most of a frame's time.
    g_object_set(convert, "n-threads", 2u, nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
    // At most two pictures wait and the oldest is dropped, so a slow renderer skips frames instead
    // of lagging behind. Without sync, each is shown as soon as it is decoded.
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(shared->pipeline), depay, decoder, convert, sink, nullptr);
    gst_element_link_many(depay, decoder, convert, sink, nullptr);
    // The new elements start in the NULL state; they must follow the running pipeline before the
    // pad is linked below, or they would refuse the first packets.
    for (GstElement* element : { depay, decoder, convert, sink })
        gst_element_sync_state_with_parent(element);
    GstPad* input = gst_element_get_static_pad(depay, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);

    gchar* msid = nullptr;
    // Asked for first, because GLib warns about reading a property that a pad does not have.
    // Without it the stream's id stays empty.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "msid"))
        g_object_get(pad, "msid", &msid, nullptr);
    auto stream = std::make_shared<RTCMediaStream>();
    stream->streamId = msid ? msid : "";
    g_free(msid);
    // A remote track is named after its pad and has no source, since its pictures come from the
    // callback below.
    auto track = std::make_shared<RTCVideoTrack>(GST_PAD_NAME(pad), nullptr);
    stream->videoTracks.push_back(track);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer target) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return GST_FLOW_OK;
        int width = 0, height = 0;
        const GstStructure* structure = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(structure, "width", &width);
        gst_structure_get_int(structure, "height", &height);
        // The picture is the decoded buffer itself, kept mapped until the last image sharing it
        // goes: a phone screen is over ten megabytes a frame, too much to copy for every viewer.
        struct Mapped {
            GstSample* sample;
            GstMapInfo map;
        };
        // Sample and mapping travel together, as the pixels are valid only while both last. Each
        // early return below has to free what has been taken so far, and unmaps only after a
        // successful map.
        auto* mapped = new Mapped { sample, {} };
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (width <= 0 || height <= 0 || !buffer || !gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) {
            gst_sample_unref(sample);
            delete mapped;
            return GST_FLOW_OK;
        }
        // BGRA is a single plane, so the row length follows from the size: 11849760 bytes over
        // 2532 rows are 4680 bytes, exactly 1170 pixels of 4 bytes. Shorter rows would let QImage
        // read past the buffer, so such a frame is skipped.
        const int stride = int(mapped->map.size) / height;
        if (stride < width * 4) {
            gst_buffer_unmap(buffer, &mapped->map);
            gst_sample_unref(sample);
            delete mapped;
            return GST_FLOW_OK;
        }
        // In little-endian memory Format_ARGB32 has the byte order B, G, R, A, which is what the
        // caps ask for. The cleanup function runs when the last copy of the image goes, which may
        // be on a renderer's thread long after this callback.
        const QImage picture(
            static_cast<const uchar*>(mapped->map.data), width, height, stride, QImage::Format_ARGB32,
            [](void* info) {
                auto* kept = static_cast<Mapped*>(info);
                gst_buffer_unmap(gst_sample_get_buffer(kept->sample), &kept->map);
                gst_sample_unref(kept->sample);
                delete kept;
            },
            mapped);
        static_cast<RTCVideoTrack*>(target)->deliver(picture);
        return GST_FLOW_OK;
    };
    // The callback uses a plain pointer to the track. This extra reference is attached to the sink
    // and deleted with it, so the track lives as long as the sink can call it, even if the
    // delegate drops the stream.
    auto* keep = new std::shared_ptr<RTCVideoTrack>(track);
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, keep->get(), [](gpointer) {});
    g_object_set_data_full(
        G_OBJECT(sink), "vorlix-track", keep, [](gpointer kept) { delete static_cast<std::shared_ptr<RTCVideoTrack>*>(kept); });
    auto [delegate, owner] = shared->target();
    if (delegate && owner)
        delegate->didAddStream(*owner, std::move(stream));
}

} // namespace

// Builds the pipeline around webrtcbin and connects its signals, but leaves it short of playing;
// offer(), answer() or setRemoteDescription() start it. Tracks and data channels can therefore be
// added first and be part of the first description.
std::shared_ptr<RTCPeerConnection> GstPeerConnection::make(const RTCConfiguration& configuration)
{
    initializeGStreamer();
    auto shared = std::make_shared<Shared>();
    shared->configuration = configuration;
    shared->pipeline = gst_pipeline_new(nullptr);
    shared->webrtc = makeElement("webrtcbin");
    if (!shared->webrtc)
        return nullptr;
    gst_bin_add(GST_BIN(shared->pipeline), shared->webrtc);
    g_object_set(shared->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    for (const std::string& url : configuration.iceServers) {
        if (url.rfind("stun:", 0) == 0) {
            // webrtcbin spells it stun://host:port.
            std::string server = "stun://" + url.substr(5);
            g_object_set(shared->webrtc, "stun-server", server.c_str(), nullptr);
            break;
        }
    }
    if (!configuration.localAddresses.empty()) {
        GstObject* ice = nullptr;
        // webrtcbin's ICE object wraps a libnice agent. The addresses must be in place before
        // gathering begins, which is why they are set here, ahead of playing. Both getters return
        // references that are released below.
        g_object_get(shared->webrtc, "ice-agent", &ice, nullptr);
        NiceAgent* agent = nullptr;
        if (ice && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        for (const std::string& text : configuration.localAddresses) {
            NiceAddress address;
            nice_address_init(&address);
            // Text that is not an IP address is skipped. Once one address is added, the agent
            // gathers only on those listed.
            if (agent && nice_address_set_from_string(&address, text.c_str()))
                nice_agent_add_local_address(agent, &address);
        }
        if (agent)
            g_object_unref(agent);
        if (ice)
            gst_object_unref(ice);
    }

    logPipelineErrors(shared->pipeline);

    // Handlers get a weak pointer: Shared owns the pipeline and with it webrtcbin, so a strong one
    // in a handler would be a cycle and the connection would never be freed.
    auto box = [&] { return new SharedBox(std::static_pointer_cast<void>(shared)); };
    g_signal_connect_data(shared->webrtc, "on-ice-candidate", G_CALLBACK(&onIceCandidate), box(), deleteBox, GConnectFlags(0));
    g_signal_connect_data(
        shared->webrtc, "notify::ice-connection-state", G_CALLBACK(&onIceConnectionState), box(), deleteBox, GConnectFlags(0));
    g_signal_connect_data(shared->webrtc, "notify::connection-state", G_CALLBACK(&onConnectionState), box(), deleteBox, GConnectFlags(0));
    g_signal_connect_data(shared->webrtc, "on-data-channel", G_CALLBACK(&onDataChannel), box(), deleteBox, GConnectFlags(0));
    g_signal_connect_data(shared->webrtc, "pad-added", G_CALLBACK(&onPadAdded), box(), deleteBox, GConnectFlags(0));

    // Ready, so that data channels can be made before the pipeline plays.
    gst_element_set_state(shared->pipeline, GST_STATE_READY);
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<GstPeerConnection> connection(new GstPeerConnection(shared));
    shared->owner = connection;
    return connection;
}

GstPeerConnection::GstPeerConnection(std::shared_ptr<Shared> shared) : m_shared(std::move(shared))
{ }

GstPeerConnection::~GstPeerConnection()
{
    close();
}

void GstPeerConnection::setDelegate(std::weak_ptr<RTCPeerConnectionDelegate> delegate)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->delegate = std::move(delegate);
}

void GstPeerConnection::start()
{
    if (m_shared->started || m_shared->closed)
        return;
    // Set before the senders are read under the mutex. A sender added at the same moment is
    // started by this loop, by addTrack or by both, and its start() ignores the second call.
    m_shared->started = true;
    gst_element_set_state(m_shared->pipeline, GST_STATE_PLAYING);
    std::vector<std::shared_ptr<GstRtpSender>> senders;
    {
        std::lock_guard lock(m_shared->mutex);
        senders = m_shared->senders;
    }
    for (const auto& sender : senders)
        sender->start();
}

std::shared_ptr<RTCRtpSender> GstPeerConnection::addTrack(
    const std::shared_ptr<RTCVideoTrack>& track, const std::vector<std::string>& streamIds)
{
    // Only a source of this layer feeds its encoders.
    auto videoSource = track ? std::dynamic_pointer_cast<GstVideoSource>(track->source()) : nullptr;
    if (!videoSource || m_shared->closed)
        return nullptr;
    GstElement* source = makeElement("appsrc");
    GstElement* payloader = makeElement("rtpvp8pay");
    if (!source || !payloader)
        return nullptr;
    // Encoded frames of the source's shared encoder, stamped on arrival with this pipeline's
    // clock; the outlet keeps the queue short itself.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
    // From here on the pipeline owns both elements.
    gst_bin_add_many(GST_BIN(m_shared->pipeline), source, payloader, nullptr);
    if (!gst_element_link(source, payloader))
        return nullptr;
    // Payload type 96 has to match the "pt" set on the payloader below, or the packets would not
    // fit the section that was negotiated.
    GstCaps* rtpCaps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
    GstPad* output = gst_element_get_static_pad(payloader, "src");
    // Each request adds a sending stream to webrtcbin, with a transceiver that describes it in the
    // next offer.
    GstPad* input = gst_element_request_pad_simple(m_shared->webrtc, "sink_%u");
    bool linked = false;
    if (input) {
        // Only the first stream id is used, and only where the pad knows the property.
        if (!streamIds.empty() && g_object_class_find_property(G_OBJECT_GET_CLASS(input), "msid"))
            g_object_set(input, "msid", streamIds.front().c_str(), nullptr);
        g_object_set(payloader, "pt", 96, nullptr);
        // The offer is made before the first frame fixes the caps, so the media section is
        // described by the codec the chain sends.
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_object_get(input, "transceiver", &transceiver, nullptr);
        if (transceiver) {
            g_object_set(transceiver, "codec-preferences", rtpCaps, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
            gst_object_unref(transceiver);
        }
        linked = gst_pad_link(output, input) == GST_PAD_LINK_OK;
        gst_object_unref(input);
    }
    gst_object_unref(output);
    gst_caps_unref(rtpCaps);
    if (!linked)
        return nullptr;
    // A track may be added while the pipeline already plays, and new elements do not follow its
    // state by themselves.
    for (GstElement* element : { source, payloader })
        gst_element_sync_state_with_parent(element);
    auto sender = std::make_shared<GstRtpSender>(videoSource, source);
    // A key-frame request of the viewer (webrtcbin turns its PLI or FIR into one) travels up
    // the packetiser to here; the shared encoder answers it for everyone.
    GstPad* packetiserInput = gst_element_get_static_pad(source, "src");
    // The sender's outlet holds this appsrc, so the probe keeps only a weak pointer to the sender;
    // a strong one would close a ring that is never freed. The request is dropped after it is
    // answered, as the appsrc has no encoder behind it to pass it to.
    gst_pad_add_probe(
        packetiserInput, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            if (!gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
                return GST_PAD_PROBE_OK;
            if (auto asking = static_cast<std::weak_ptr<GstRtpSender>*>(data)->lock())
                asking->requestKeyFrame();
            return GST_PAD_PROBE_DROP;
        },
        new std::weak_ptr<GstRtpSender>(sender), [](gpointer data) { delete static_cast<std::weak_ptr<GstRtpSender>*>(data); });
    gst_object_unref(packetiserInput);
    bool started;
    {
        // The sender is listed and `started` read under one lock, so GstPeerConnection::start
        // either finds it in the list or has set the flag already.
        std::lock_guard lock(m_shared->mutex);
        m_shared->senders.push_back(sender);
        started = m_shared->started;
    }
    if (started)
        sender->start();
    return sender;
}

// An offer has a data section only if a channel exists by then, so the first channel is best made
// before offer() is called.
std::shared_ptr<RTCDataChannel> GstPeerConnection::dataChannel(const std::string& label, bool ordered)
{
    if (m_shared->closed)
        return nullptr;
    GstStructure* options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, gboolean(ordered), nullptr);
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(m_shared->webrtc, "create-data-channel", label.c_str(), options, &channel);
    gst_structure_free(options);
    if (!channel)
        return nullptr;
    auto wrapped = std::make_shared<GstDataChannel>(channel);
    // The signal returned a reference of its own and the wrapper has taken another, so this one is
    // given back.
    g_object_unref(channel);
    return wrapped;
}

Task<SessionDescription> GstPeerConnection::offer(std::stop_token stop)
{
    // This is a plain function, not a coroutine, so the pipeline starts at the call itself and not
    // when the task is awaited.
    start();
    return create(m_shared, true, std::move(stop));
}

Task<SessionDescription> GstPeerConnection::answer(std::stop_token stop)
{
    start();
    return create(m_shared, false, std::move(stop));
}

Task<SessionDescription> GstPeerConnection::create(std::shared_ptr<Shared> shared, bool offer, std::stop_token stop)
{
    if (shared->closed)
        throw WebRTCError("The connection is closed");
    GstElement* webrtc = shared->webrtc;
    // The action captures the plain element pointer; `shared`, held by this coroutine, keeps it
    // valid over the wait.
    auto promise = co_await awaitPromise(
        [webrtc, offer](GstPromise* p) { g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, p); }, stop);
    // The reply belongs to the promise, so `promise` must live until everything has been read from
    // it.
    const GstStructure* reply = gst_promise_get_reply(promise.get());
    const char* field = offer ? "offer" : "answer";
    if (!reply || !gst_structure_has_field(reply, field))
        throw WebRTCError(errorText(reply, offer ? "No offer was created" : "No answer was created"));
    GstWebRTCSessionDescription* description = nullptr;
    // Hands out a copy of the description, which is freed below once its text is taken.
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
    if (!description)
        throw WebRTCError("No session description in the reply");
    gchar* text = gst_sdp_message_as_text(description->sdp);
    SessionDescription result { text ? text : "", offer ? SessionDescription::SDPType::offer : SessionDescription::SDPType::answer };
    g_free(text);
    gst_webrtc_session_description_free(description);
    co_return result;
}

Task<> GstPeerConnection::setLocalDescription(SessionDescription description, std::stop_token stop)
{
    return applyDescription(m_shared, std::move(description), true, std::move(stop));
}

Task<> GstPeerConnection::setRemoteDescription(SessionDescription description, std::stop_token stop)
{
    // The remote description can be the first thing a connection is given, when the other end
    // makes the offer, so this starts the pipeline too.
    start();
    return applyDescription(m_shared, std::move(description), false, std::move(stop));
}

Task<> GstPeerConnection::applyDescription(std::shared_ptr<Shared> shared, SessionDescription description, bool local, std::stop_token stop)
{
    if (shared->closed)
        throw WebRTCError("The connection is closed");
    // Stays empty for a local description, which is neither filtered nor remembered.
    std::optional<SignalledPeer> peer;
    if (!local) {
        // The peer's own candidate lines obey the same rules as its trickled ones.
        peer = SignalledPeer::fromSDP(description.sdp);
        if (!peer)
            throw WebRTCError("The session description is not valid SDP");
        description.sdp = withoutRefusedCandidates(description.sdp, *peer);
    }
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    // Parsing can succeed on text that describes nothing, so at least one media section is
    // required as well.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(description.sdp.data()), guint(description.sdp.size()), sdp)
            != GST_SDP_OK
        || gst_sdp_message_medias_len(sdp) == 0) {
        gst_sdp_message_free(sdp);
        throw WebRTCError("The session description is not valid SDP");
    }
    // Takes over `sdp`, which is why only the failing branch above frees it.
    GstWebRTCSessionDescription* value = gst_webrtc_session_description_new(
        description.type == SessionDescription::SDPType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
    GstElement* webrtc = shared->webrtc;
    auto promise = co_await awaitPromise(
        [webrtc, value, local](GstPromise* p) {
            g_signal_emit_by_name(webrtc, local ? "set-local-description" : "set-remote-description", value, p);
            gst_webrtc_session_description_free(value);
        },
        stop);
    const GstStructure* reply = gst_promise_get_reply(promise.get());
    if (reply && gst_structure_has_field(reply, "error"))
        throw WebRTCError(errorText(reply, "The session description was refused"));
    // close() may have run during the wait, so the flag is looked at again before any candidate is
    // passed on.
    if (!peer || shared->closed)
        co_return;
    // Stored only after webrtcbin has accepted the description. If it is refused, the earlier peer
    // stays in force and the early candidates go on waiting.
    shared->remotePeer = std::move(peer);
    // Emptied before the loop, so no candidate is handed over twice. A refusal can only be logged
    // here, since the addIceCandidate call that brought the candidate has long returned.
    for (const ICECandidate& candidate : std::exchange(shared->earlyCandidates, {})) {
        if (auto refusal = refusalOfRemoteCandidate(candidate.candidate, candidate.sdpMLineIndex, *shared->remotePeer))
            rTCPeerConnectionLogger().error("Refused remote candidate {}: {}", candidate.candidate, *refusal);
        else
            g_signal_emit_by_name(webrtc, "add-ice-candidate", guint(candidate.sdpMLineIndex), candidate.candidate.c_str());
    }
}

Task<> GstPeerConnection::addIceCandidate(ICECandidate candidate, std::stop_token stop)
{
    if (stop.stop_requested())
        throw CancelledError();
    if (m_shared->closed)
        throw WebRTCError("The connection is closed");
    // Checked at once, also for candidates that have to wait, because the index is later passed as
    // unsigned: -1 would become 4294967295.
    if (candidate.sdpMLineIndex < 0)
        throw WebRTCError("The candidate names no media section");
    // Until a remote description is applied there is nothing to check against. The candidate is
    // kept and the call succeeds; applyDescription judges it later.
    if (!m_shared->remotePeer) {
        m_shared->earlyCandidates.push_back(std::move(candidate));
        co_return;
    }
    if (auto refusal = refusalOfRemoteCandidate(candidate.candidate, candidate.sdpMLineIndex, *m_shared->remotePeer))
        throw WebRTCError("The candidate is refused: " + *refusal);
    g_signal_emit_by_name(m_shared->webrtc, "add-ice-candidate", guint(candidate.sdpMLineIndex), candidate.candidate.c_str());
    co_return;
}

// May be called more than once, and the destructor calls it again; only the first call does the
// work.
void GstPeerConnection::close()
{
    std::vector<std::shared_ptr<GstRtpSender>> senders;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed)
            return;
        // Set first, so target() returns nothing and the delegate hears no more events while the
        // rest is taken down.
        m_shared->closed = true;
        senders = m_shared->senders;
    }
    // Off the shared encoders first: they never push into a pipeline that is going.
    for (const auto& sender : senders)
        sender->stop();
    // Without the mutex: this waits for streaming threads, and their callbacks may be waiting for
    // it in target().
    gst_element_set_state(m_shared->pipeline, GST_STATE_NULL);
}

bool GstPeerConnection::isClosed() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->closed;
}

// Read from webrtcbin at each call rather than kept here; the numbers of both enums agree, so 2
// means connected in either.
RTCPeerConnectionState GstPeerConnection::connectionState() const
{
    GstWebRTCPeerConnectionState state;
    g_object_get(m_shared->webrtc, "connection-state", &state, nullptr);
    return RTCPeerConnectionState(int(state));
}

RTCIceConnectionState GstPeerConnection::iceConnectionState() const
{
    GstWebRTCICEConnectionState state;
    g_object_get(m_shared->webrtc, "ice-connection-state", &state, nullptr);
    return RTCIceConnectionState(int(state));
}

namespace {

class GstWebRTCEngine final : public WebRTCEngine {
public:
    // Null when webrtcbin is missing, just as when the library itself could not be loaded, so
    // callers have one failure to handle.
    std::shared_ptr<RTCPeerConnection> makePeerConnection(const RTCConfiguration& configuration) override
    {
        return GstPeerConnection::make(configuration);
    }
    std::shared_ptr<RTCVideoSource> makeVideoSource() override { return std::make_shared<GstVideoSource>(); }
};

} // namespace

} // namespace vorlix

// C linkage keeps the name unmangled, so that it matches WebRTCEngine::entryPoint, by which the
// loader looks it up. The name and the signature must change in both places together.
extern "C" __attribute__((visibility("default"))) vorlix::WebRTCEngine* vorlixWebRTCEngine()
{
    // Built at the first call and owned by the library; callers must not delete it.
    static vorlix::GstWebRTCEngine engine;
    return &engine;
}
