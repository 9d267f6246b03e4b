#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>
#include <memory>
#include <unordered_map>

class QSocketNotifier;

namespace vorlix {

// libcurl's multi interface driven by the Qt event loop of the thread that made it: curl's
// sockets are watched with QSocketNotifier and its timer is a QTimer, so transfers need no
// thread of their own. Every call and every callback happens on that thread.
class CurlMulti {
public:
    using Completion = std::function<void(CURLcode)>;

    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Starts the transfer; `done` runs once when curl has finished it (with its result), from
    // inside curl's processing: it must not call back into this object.
    void add(CURL* easy, Completion done);
    // Takes the transfer out, finished or not; an unfinished one is abandoned and its
    // connection closed. `done` is not called after this.
    void remove(CURL* easy);

private:
    struct Watch;

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMilliseconds, void* self);
    void watch(curl_socket_t socket, int what);
    void act(curl_socket_t socket, int events);
    void collectFinished();
    void retire(std::unique_ptr<QSocketNotifier> notifier);

    CURLM* m_multi;
    QObject m_context;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, std::unique_ptr<Watch>> m_watches;
    std::unordered_map<CURL*, Completion> m_running;
    // Notifiers curl no longer wants, kept until control is back in the event loop: one of
    // them may be the sender whose signal is being handled.
    std::vector<std::unique_ptr<QSocketNotifier>> m_retired;
};

} // namespace vorlix
