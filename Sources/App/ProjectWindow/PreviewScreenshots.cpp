// Screenshots of the selected app preview, saved upright into the download folder.
#include "App/ProjectWindow/PreviewControllers.h"

#include "AppServer/Client/AgentProjectState.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Settled.h"
#include "Base/Files/AppPaths.h"
#include "Base/Logging/Console.h"
#include "BuildPipeline/Preview/PreviewSlotSupport.h"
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

Task<SimulatorScreenshot> captureWith(CaptureScreenshotAction action)
{
    co_return co_await action(std::nullopt);
}

Task<SimulatorScreenshot> captureFrom(std::shared_ptr<PreviewControllers::EmbeddedController> group, PreviewSlotID slotID)
{
    co_return co_await group->captureScreenshot(slotID, std::nullopt);
}

} // namespace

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
    // The project server's slot must be running with nothing laid over its picture.
    if (const auto state = agentProjectState()) {
        const auto device = reportedDevice(slotID);
        const auto group = state->readyPreviewGroup();
        if (device && captureScreenshotAction(*device) && group) {
            for (const PreviewSlotSnapshot& slot : group->previewSlots) {
                if (slot.id == slotID && slot.status.isRunning() && !slot.loadingInfo())
                    return true;
            }
        }
    }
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
