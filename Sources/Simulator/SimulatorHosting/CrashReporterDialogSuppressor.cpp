#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"

#include "Base/Async/Sleep.h"
#include "Base/Settings/UserDefaults.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

#include <QCoreApplication>

namespace vorlix {

namespace {

// The registry keeps one store per suite file, so this is the same suite on every call while
// the home folder stays.
std::shared_ptr<UserDefaults> crashReporterDefaults()
{
    return UserDefaults::suite(CrashReporterDialogSuppressor::domain);
}

} // namespace

CrashReporterDialogSuppressor& CrashReporterDialogSuppressor::shared()
{
    // Never destroyed: a release still waiting at exit would be woken on the simulator actor's
    // thread, which is gone by then, and the quit has put the setting back already.
    static auto* instance = new CrashReporterDialogSuppressor;
    return *instance;
}

void CrashReporterDialogSuppressor::restoreAndObserveTermination()
{
    restoreSavedDialogType();
    if (std::exchange(m_observing, true))
        return;
    if (auto* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { restoreSavedDialogType(); });
}

void CrashReporterDialogSuppressor::suppressDialog()
{
    CoreSimulatorActor::shared().assertIsCurrent();
    if (!m_releaseTask.isFinished()) {
        // Still in force: only its end moves.
        m_releaseTask.cancel();
    } else {
        m_originalValue = crashReporterDefaults()->string(dialogTypeKey);
        UserDefaults::standard()->set(savedDialogTypeKey, m_originalValue.value_or(std::string(unsetMarker)));
        crashReporterDefaults()->set(dialogTypeKey, "none");
    }
    const std::uint64_t generation = ++m_releaseGeneration;
    m_releaseTask = TaskHandle([this, generation](std::stop_token stop) -> Task<> {
        co_await sleep(holdDuration, stop);
        release(generation);
    });
}

void CrashReporterDialogSuppressor::release(std::uint64_t generation)
{
    // A newer request owns the suppression.
    if (generation != m_releaseGeneration)
        return;
    if (m_originalValue)
        crashReporterDefaults()->set(dialogTypeKey, *m_originalValue);
    else
        crashReporterDefaults()->remove(dialogTypeKey);
    UserDefaults::standard()->remove(savedDialogTypeKey);
    m_originalValue.reset();
}

void CrashReporterDialogSuppressor::restoreSavedDialogType()
{
    const std::shared_ptr<UserDefaults> standard = UserDefaults::standard();
    if (!standard->hasValue(savedDialogTypeKey))
        return;
    // A saved value that is not text is left where it is.
    const auto saved = standard->string(savedDialogTypeKey);
    if (!saved)
        return;
    if (*saved == unsetMarker)
        crashReporterDefaults()->remove(dialogTypeKey);
    else
        crashReporterDefaults()->set(dialogTypeKey, *saved);
    standard->remove(savedDialogTypeKey);
}

} // namespace vorlix
