#pragma once

#include "AppServer/Turns/TurnRunner.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/TurnPortFakes.h"

#include <QObject>

#include <memory>

namespace vorlix {

inline TurnRunner& AppServerTestAccess::turnRunner(AppServer& server)
{
    return *server.m_turnRunner;
}

namespace test {

// The server's turn runner, for what a test asks of a turn directly.
inline TurnRunner& turnRunner(AppServer& server)
{
    return AppServerTestAccess::turnRunner(server);
}

// The turn runner's ports of a server: what its turns ask of the commits, the metadata sync,
// the service and the pull.
inline TurnRunner::Ports& turnPorts(AppServer& server)
{
    return AppServerTestAccess::turnRunner(server).ports();
}

// A fake made over the port `port` of `ports` (the server's runner's) and put in its place, to
// be set up as the server is made. It is kept as long as the server's own objects: it goes with
// the server's children, after the runner that reaches it.
template<class Fake, class Ports, class Port>
Fake& replacePort(AppServer& server, Ports& ports, Port* Ports::*port)
{
    struct Holder : QObject {
        using QObject::QObject;
        std::unique_ptr<Fake> fake;
    };
    auto* holder = new Holder(&server);
    holder->fake = std::make_unique<Fake>(*(ports.*port));
    ports.*port = holder->fake.get();
    return *holder->fake;
}

template<class Fake, class Port>
Fake& replaceTurnPort(AppServer& server, Port* TurnRunner::Ports::*port)
{
    return replacePort<Fake>(server, turnPorts(server), port);
}

inline FakeTurnCommits& fakeTurnCommits(AppServer& server)
{
    return replaceTurnPort<FakeTurnCommits>(server, &TurnRunner::Ports::commits);
}

inline FakeConversationMetadataSync& fakeConversationMetadataSync(AppServer& server)
{
    return replaceTurnPort<FakeConversationMetadataSync>(server, &TurnRunner::Ports::metadata);
}

inline FakeAgentSendReports& fakeAgentSendReports(AppServer& server)
{
    return replaceTurnPort<FakeAgentSendReports>(server, &TurnRunner::Ports::sends);
}

inline FakeRemoteSync& fakeRemoteSync(AppServer& server)
{
    return replaceTurnPort<FakeRemoteSync>(server, &TurnRunner::Ports::sync);
}

// A port's work that is done at once.
inline Task<> doneAtOnce()
{
    co_return;
}

} // namespace test

} // namespace vorlix
