/*
 * Runs curl transfers from the Qt event loop. Through onSocket and onTimer curl says which sockets
 * and what delay it wants; these become notifiers and a timer, whose signals lead to act(), which
 * lets curl work and then hands out the results of finished transfers. m_running ties an easy
 * handle to its completion from add() until remove(). The constructor loads the library first, as
 * the other methods reach curl through its table.
 */
#include "Net/HTTP/CurlMulti.h"

#include "Base/Async/PostTo.h"
#include "Net/HTTP/CurlLibrary.h"
#include "Net/HTTP/TransportError.h"

#include <QSocketNotifier>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace vorlix {

// The two notifiers of one socket, made when first wanted; either may be null.
struct CurlMulti::Watch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

namespace {

// The library, loaded and initialised once; a failure to load it is the request's failure.
void initialiseCurlOnce()
{
    std::string failure;
    const CurlFunctions* functions = loadCurl(failure);
    if (!functions)
        throw TransportError(TransportError::Case::other, "The HTTP library cannot be loaded: " + failure);
    static std::once_flag once;
    // An exception leaves the flag unset, so after a failed globalInit the next CurlMulti tries
    // again.
    std::call_once(once, [functions] {
        if (functions->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
    });
}

} // namespace

CurlMulti::CurlMulti()
{
    initialiseCurlOnce();
    m_multi = curl().multiInit();
    if (!m_multi)
        throw std::runtime_error("libcurl could not create a transfer set");
    curl().multiSetopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl().multiSetopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl().multiSetopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl().multiSetopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    // Handles leave the set before it is cleaned up, and their completions are dropped uncalled.
    // The watches go after multiCleanup, as curl may still call onSocket while it closes
    // connections.
    for (auto& [easy, done] : m_running)
        curl().multiRemoveHandle(m_multi, easy);
    m_running.clear();
    curl().multiCleanup(m_multi);
    m_watches.clear();
    m_retired.clear();
}

void CurlMulti::add(CURL* easy, Completion done)
{
    m_running.emplace(easy, std::move(done));
    const auto result = curl().multiAddHandle(m_multi, easy);
    if (result != CURLM_OK) {
        // When curl refuses the handle, the completion is moved out and its entry erased before it
        // runs, here within add().
        auto completion = std::move(m_running.at(easy));
        m_running.erase(easy);
        completion(CURLE_FAILED_INIT);
    }
}

void CurlMulti::remove(CURL* easy)
{
    // Erasing first tells whether the handle is registered: a second remove(), or one after a
    // refused add(), does nothing.
    if (m_running.erase(easy))
        curl().multiRemoveHandle(m_multi, easy);
}

int CurlMulti::onSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    static_cast<CurlMulti*>(self)->watch(socket, what);
    return 0;
}

// A negative delay means that curl wants no timer. Longer ones are capped at a day, 86,400,000 ms,
// which fits the int passed to the timer.
int CurlMulti::onTimer(CURLM*, long timeoutMilliseconds, void* self)
{
    auto& timer = static_cast<CurlMulti*>(self)->m_timer;
    // Never acts from inside curl: even "now" goes through the event loop.
    if (timeoutMilliseconds < 0)
        timer.stop();
    else
        timer.start(static_cast<int>(std::min<long>(timeoutMilliseconds, 24L * 3600 * 1000)));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto found = m_watches.find(socket);
        if (found == m_watches.end())
            return;
        retire(std::move(found->second->read));
        retire(std::move(found->second->write));
        m_watches.erase(found);
        return;
    }
    auto& slot = m_watches[socket];
    if (!slot)
        slot = std::make_unique<Watch>();
    // A direction no longer wanted is disabled, not destroyed, and can be enabled again later. For
    // CURL_POLL_IN, reading is on and writing, if it was ever watched, is off.
    const auto ensure = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, int event, bool wanted) {
        if (!wanted) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(socket), type);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, &m_context, [this, socket, event] { act(socket, event); });
        }
        notifier->setEnabled(true);
    };
    ensure(slot->read, QSocketNotifier::Read, CURL_CSELECT_IN, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    ensure(slot->write, QSocketNotifier::Write, CURL_CSELECT_OUT, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlMulti::retire(std::unique_ptr<QSocketNotifier> notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    QObject::disconnect(notifier.get(), nullptr, &m_context, nullptr);
    m_retired.push_back(std::move(notifier));
    // Posted for the first one alone: the clearing it queues also takes those retired before it
    // runs.
    if (m_retired.size() == 1)
        postTo(&m_context, [this] { m_retired.clear(); });
}

void CurlMulti::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl().multiSocketAction(m_multi, socket, events, &running);
    collectFinished();
}

void CurlMulti::collectFinished()
{
    int queued = 0;
    while (CURLMsg* message = curl().multiInfoRead(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto found = m_running.find(message->easy_handle);
        if (found == m_running.end())
            continue;
        auto done = std::move(found->second);
        // Copied out before the completion runs, since curl's message does not survive the removal
        // of its handle.
        const CURLcode result = message->data.result;
        // Stays registered so that remove() takes it out of curl; only the completion is spent.
        found->second = nullptr;
        if (done)
            done(result);
    }
}

} // namespace vorlix
