/*
 * Carries termination signals into the event loop through a pipe: the handler writes the signal's
 * number, and a socket notifier on the read end calls received(), which empties the pipe and
 * quits. A signal handler receives no object, so the write end is a file-level variable, which
 * also marks whether a watcher is installed.
 */
#include "App/Entry/QuitOnTermination.h"

#include "Base/Logging/Logger.h"
#include "Base/Process/CaughtSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace vorlix {

namespace {

// Children put these back to their defaults before they exec (Base/Process/CaughtSignals.h).
constexpr auto handledSignals = caughtSignals;

// Where the handler tells the event loop; -1 while no watcher is installed.
volatile sig_atomic_t writeEnd = -1;

// May interrupt the program at any point, so it is limited to async-signal-safe calls: no logging,
// allocation or Qt here.
extern "C" void onTerminationSignal(int number)
{
    const int saved = errno;
    // The next one of its kind is the default again: it ends the program at once.
    struct sigaction plain { };
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(number, &plain, nullptr);
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) {
        [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QuitOnTermination::QuitOnTermination()
{
    if (writeEnd >= 0)
        throw std::logic_error("the termination signals are already watched");
    int ends[2];
    // Non-blocking, so that a full pipe cannot hang the handler and the read loop in received()
    // ends once the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "the termination signals cannot be watched");
    m_read = ends[0];
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    writeEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_read, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { received(); });
    struct sigaction handler { };
    handler.sa_handler = onTerminationSignal;
    ::sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (const int number : handledSignals)
        ::sigaction(number, &handler, nullptr);
}

QuitOnTermination::~QuitOnTermination()
{
    // The defaults return before the pipe closes; otherwise a late signal could write to a closed
    // or reused descriptor.
    struct sigaction plain { };
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    for (const int number : handledSignals)
        ::sigaction(number, &plain, nullptr);
    m_notifier.reset();
    const int write = writeEnd;
    writeEnd = -1;
    ::close(write);
    ::close(m_read);
}

void QuitOnTermination::received()
{
    unsigned char byte = 0;
    bool any = false;
    // Several signals lead to one quit, and the last one read is logged: 1 followed by 15 logs 15.
    while (::read(m_read, &byte, 1) == 1)
        any = true;
    if (!any)
        return;
    static const Logger logger("app.vorlix.vorlix", "QuitOnTermination");
    logger.info("signal {} asks the program to end: quitting", int(byte));
    QCoreApplication::quit();
}

} // namespace vorlix
