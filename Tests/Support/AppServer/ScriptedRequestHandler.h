#pragma once

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Ports/RequestHandler.h"

#include <QObject>

#include <functional>
#include <utility>

namespace vorlix::test {

// What the server's connections hand their requests to in a test: the server's own handler,
// unless a script is set (a slow request, a failing one), which then carries out every request
// in its place. Connected to the connections when made; it must outlive the requests it runs.
class ScriptedRequestHandler : public QObject, public RequestHandler {
public:
    using Script = std::function<Task<>(AppServerClientMessage, AppServerConnectionID)>;

    ScriptedRequestHandler(AppServerConnections& connections, RequestHandler& own) : m_own(own) { connections.connectRequestHandler(*this); }

    Task<> handle(AppServerClientMessage message, AppServerConnectionID connectionID, std::stop_token stop = {}) override
    {
        if (!script)
            return m_own.handle(std::move(message), connectionID, std::move(stop));
        return script(std::move(message), connectionID);
    }

    Script script;

private:
    RequestHandler& m_own;
};

} // namespace vorlix::test
