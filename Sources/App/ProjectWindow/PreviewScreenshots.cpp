// Screenshots of the selected app preview, saved upright into the download folder or taken
// for the composer.
#include "App/ProjectWindow/PreviewScreenshots.h"

#include "App/ProjectWindow/PreviewControllers.h"

#include "ProjectClient/Controller/AgentProjectState.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Settled.h"
#include "Base/Files/AppPaths.h"
#include "Base/Logging/Console.h"
#include "BuildPipeline/Preview/PreviewSlotSupport.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "BuildPipeline/Run/SimulatorDeviceHandle.h"

#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace vorlix {

namespace {

const Logger& screenshotLogger()
{
    static const Logger logger("app.vorlix", "PreviewScreenshots");
    return logger;
}

std::string failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RunDestinationError& error) {
        return preview_slot::printedForm(error);
    } catch (const Error& error) {
        return error.description();
    } catch (...) {
        return describeFailure(failure);
    }
}

// Replaces the file's bytes, not atomically. Only the name itself is written: a link standing
// at that name is refused rather than followed out of the folder.
void writeReplacing(const std::filesystem::path& destination, const Data& bytes)
{
    const int file = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        throw std::system_error(errno, std::generic_category(), "Could not write " + destination.filename().string());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int cause = errno;
            ::close(file);
            throw std::system_error(cause, std::generic_category(), "Could not write " + destination.filename().string());
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(file) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not write " + destination.filename().string());
}

// The capture, the turn upright and the write; each failure is one printed line.
Task<> saveScreenshot(Task<SimulatorScreenshot> capture, QPointer<PreviewControllers> previews, std::filesystem::path destination)
{
    Settled<SimulatorScreenshot> captured = co_await settled(std::move(capture));
    if (captured.failed()) {
        if (!isCancellation(captured.error))
            Console::line("Failed to save screenshot: " + failureText(captured.error));
        co_return;
    }
    // The orientation of the moment the picture arrives; a window gone by then shows none.
    const DeviceOrientation orientation = previews ? previews->selectedPreviewOrientation() : DeviceOrientation::portrait;
    try {
        const SimulatorScreenshot upright = captured.value->rotated(orientation);
        writeReplacing(destination, upright.data);
    } catch (...) {
        Console::line("Failed to save screenshot: " + failureText(std::current_exception()));
    }
}

// A device's capture cannot be stopped once it runs; a stop before it starts is kept.
Task<SimulatorScreenshot> captureWith(CaptureScreenshotAction action, std::stop_token stop = {})
{
    if (stop.stop_requested())
        throw CancelledError();
    co_return co_await action(std::nullopt);
}

// The group is held until its capture ends, whatever the window does meanwhile.
template<class Group>
Task<SimulatorScreenshot> captureFrom(std::shared_ptr<Group> group, PreviewSlotID slotID, std::stop_token stop = {})
{
    co_return co_await group->captureScreenshot(slotID, std::nullopt, stop);
}

template<class Group>
DeviceOrientation slotOrientation(const Group& group, const PreviewSlotID& slotID)
{
    const auto slot = group.state().slot(slotID);
    return slot ? slot->deviceOrientation : DeviceOrientation::portrait;
}

// A group of the window and the slot of it that a screenshot shows, as the window has them now.
template<class Group>
struct GroupSlot {
    std::shared_ptr<Group> group;
    PreviewSlotID slotID;
};

// A group's slot as a composer's source; `resolve` finds the group and slot in the window's
// previews at each call.
template<class Group>
class GroupSlotSource final : public ComposerScreenshotSource {
public:
    using Resolve = std::optional<GroupSlot<Group>> (*)(const PreviewControllers&);

    GroupSlotSource(QPointer<PreviewControllers> previews, Resolve resolve) : m_previews(std::move(previews)), m_resolve(resolve) { }

    bool isReady() const override
    {
        const auto current = slot();
        return current && current->group->canCaptureScreenshot(current->slotID);
    }
    Task<SimulatorScreenshot> captureScreenshot(std::stop_token stop) override
    {
        const auto current = slot();
        if (!current)
            throw RunDestinationError::screenshotUnavailable();
        return captureFrom(current->group, current->slotID, std::move(stop));
    }
    DeviceOrientation orientation() const override
    {
        const auto current = slot();
        return current ? slotOrientation(*current->group, current->slotID) : DeviceOrientation::portrait;
    }

private:
    std::optional<GroupSlot<Group>> slot() const { return m_previews ? m_resolve(*m_previews) : std::nullopt; }

    QPointer<PreviewControllers> m_previews;
    Resolve m_resolve;
};

// The first of the Simulator app group's slots.
std::optional<GroupSlot<PreviewControllers::XcodeSimController>> simulatorAppSlot(const PreviewControllers& previews)
{
    const auto& group = previews.xcodeSimPreviewController();
    if (!group)
        return std::nullopt;
    const auto slotIDs = group->state().slotIDs();
    if (slotIDs.empty())
        return std::nullopt;
    return GroupSlot<PreviewControllers::XcodeSimController> { group, slotIDs.front() };
}

// The selected tab's primary slot in the window's own group.
std::optional<GroupSlot<PreviewControllers::EmbeddedController>> embeddedSlot(const PreviewControllers& previews)
{
    if (!previews.embeddedPreviewController() || !previews.selectedEmbeddedPreviewTab())
        return std::nullopt;
    return GroupSlot<PreviewControllers::EmbeddedController> { previews.embeddedPreviewController(),
        previews.selectedEmbeddedPreviewTab()->primarySlot.id };
}

class ServerDeviceSource final : public ComposerScreenshotSource {
public:
    explicit ServerDeviceSource(QPointer<PreviewControllers> previews) : m_previews(std::move(previews)) { }

    bool isReady() const override { return m_previews && m_previews->canCaptureServerSlot(PreviewControllers::SlotReadiness::running); }
    bool canCapture() const override { return m_previews && m_previews->canCaptureServerSlot(PreviewControllers::SlotReadiness::any); }
    Task<SimulatorScreenshot> captureScreenshot(std::stop_token stop) override
    {
        auto action = m_previews ? m_previews->serverSlotCaptureAction() : std::nullopt;
        if (!action)
            throw RunDestinationError::screenshotUnavailable();
        return captureWith(std::move(*action), std::move(stop));
    }
    DeviceOrientation orientation() const override
    {
        if (!m_previews || !m_previews->selectedEmbeddedPreviewTab())
            return DeviceOrientation::portrait;
        const auto state = m_previews->agentProjectState();
        return state ? state->deviceOrientation(m_previews->selectedEmbeddedPreviewTab()->primarySlot.id) : DeviceOrientation::portrait;
    }

private:
    QPointer<PreviewControllers> m_previews;
};

} // namespace

ComposerScreenshotSources composerScreenshotSources(QPointer<PreviewControllers> previews)
{
    return { std::make_shared<GroupSlotSource<PreviewControllers::XcodeSimController>>(previews, &simulatorAppSlot),
        std::make_shared<GroupSlotSource<PreviewControllers::EmbeddedController>>(previews, &embeddedSlot),
        std::make_shared<ServerDeviceSource>(previews) };
}

std::optional<CaptureScreenshotAction> PreviewControllers::serverSlotCaptureAction() const
{
    if (!m_selectedEmbeddedPreviewTab || !agentProjectState())
        return std::nullopt;
    const auto device = reportedDevice(m_selectedEmbeddedPreviewTab->primarySlot.id);
    return device ? captureScreenshotAction(*device) : std::nullopt;
}

bool PreviewControllers::canCaptureServerSlot(SlotReadiness readiness) const
{
    if (!serverSlotCaptureAction())
        return false;
    if (readiness == SlotReadiness::any)
        return true;
    // Running, with nothing laid over its picture ("Starting…" before this window's first frame).
    return agentProjectState()->isSlotPresentingApp(m_selectedEmbeddedPreviewTab->primarySlot.id);
}

std::string PreviewControllers::screenshotFileName(const QDateTime& now)
{
    // The user's own locale, calendar and time zone: nothing is set on the formatter.
    QString stamp = QLocale::system().toString(now, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    stamp.replace(QLatin1Char(' '), QLatin1Char('_'));
    // The name is one component of the folder, whatever the locale's digits and separators.
    stamp.replace(QLatin1Char('/'), QLatin1Char('-'));
    return "VorlixScreenshot_" + stamp.toStdString() + ".png";
}

bool PreviewControllers::canSaveScreenshotToDownloads() const
{
    if (!m_selectedEmbeddedPreviewTab)
        return false;
    const PreviewSlotID& slotID = m_selectedEmbeddedPreviewTab->primarySlot.id;
    if (canCaptureServerSlot(SlotReadiness::running))
        return true;
    return m_embeddedPreviewController && m_embeddedPreviewController->canCaptureScreenshot(slotID);
}

DeviceOrientation PreviewControllers::selectedPreviewOrientation() const
{
    if (!m_selectedEmbeddedPreviewTab)
        return DeviceOrientation::portrait;
    const PreviewSlotID& slotID = m_selectedEmbeddedPreviewTab->primarySlot.id;
    if (const auto state = agentProjectState()) {
        if (const auto device = reportedDevice(slotID); device && captureScreenshotAction(*device))
            return state->deviceOrientation(slotID);
    }
    if (m_embeddedPreviewController) {
        if (const auto slot = m_embeddedPreviewController->state().slot(slotID))
            return slot->deviceOrientation;
    }
    return DeviceOrientation::portrait;
}

void PreviewControllers::saveScreenshotToDownloads()
{
    // A download folder that is not there is not made for a picture.
    const std::filesystem::path folder = AppPaths::downloads();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        return;
    const Clock& clock = m_inputs.clock ? *m_inputs.clock : Clock::current();
    const auto now = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(clock.wallNow().unixTime() * 1000)));
    const std::filesystem::path destination = folder / screenshotFileName(now);
    if (!m_selectedEmbeddedPreviewTab)
        return;
    const PreviewSlotID slotID = m_selectedEmbeddedPreviewTab->primarySlot.id;
    if (agentProjectState()) {
        if (const auto device = reportedDevice(slotID)) {
            if (auto action = captureScreenshotAction(*device)) {
                detach(saveScreenshot(captureWith(std::move(*action)), QPointer(this), destination), screenshotLogger());
                return;
            }
        }
    }
    if (m_embeddedPreviewController)
        detach(saveScreenshot(captureFrom(m_embeddedPreviewController, slotID), QPointer(this), destination), screenshotLogger());
}

} // namespace vorlix
