/*
 * Gives a test an agent connection whose behaviour comes from one shared State, which the test
 * fills in beforehand and inspects afterwards. The run walks the script in a fixed order, while
 * the send and stop callbacks write to the same State from outside it. That sharing is what lets a
 * requested stop wake a run that is waiting, and it means connections made from one script, or
 * from copies of it, add to the same counts and lists.
 */
#pragma once

#include "Support/AppServer/FunctionAgent.h"
#include "Base/Async/Event.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::test {

// An agent whose run the test scripts: lines printed at once, then (optionally) a wait that only
// its stop or the test ends, the lines after it, then a failure or a normal return. Everything it
// was asked is kept.
struct ScriptedAgent {
    struct State {
        std::vector<std::string> lines;
        // Empty means no pause: with lines {a} and linesAfterRelease {b}, the run puts out a and
        // then b without waiting between them.
        std::optional<Event> release;
        std::vector<std::string> linesAfterRelease;
        std::exception_ptr failure;
        AgentConnection::OutputHandler output;
        std::vector<std::vector<ContentPart>> sent;
        std::vector<std::string> rawData;
        std::vector<std::string> conversationIDs;
        int requestStops = 0;
        int forceStops = 0;
        std::exception_ptr sendFailure;
        bool finished = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    static Task<> run(std::shared_ptr<State> state, AgentConnection::OutputHandler output, std::stop_token stop)
    {
        // Sets the flag from a destructor, so it is set after a normal return, after the scripted
        // failure and after an exception out of the wait alike.
        struct Finish {
            std::shared_ptr<State> state;
            ~Finish() { state->finished = true; }
        } finish { state };
        // Kept so that a test can put out more lines through the same handler, but only once the
        // run has begun.
        state->output = output;
        for (const auto& line : state->lines)
            output(std::string(line));
        if (state->release)
            co_await state->release->wait(stop);
        for (const auto& line : state->linesAfterRelease)
            output(std::string(line));
        if (state->failure)
            std::rethrow_exception(state->failure);
    }

    // The connection of this script, made for the parameters the server gave.
    std::shared_ptr<AgentConnection> connection(AgentParameters parameters = {}) const
    {
        // The callbacks capture this pointer instead of the ScriptedAgent, so the connection still
        // works after the script object is gone.
        auto s = state;
        return FunctionAgent::make(FunctionAgent::Operations {
                                       .run = [s](AgentConnection::OutputHandler output,
                                                  std::stop_token stop) { return run(s, std::move(output), std::move(stop)); },
                                       .send =
                                           [s](std::vector<ContentPart> parts) {
                                               // Thrown before the parts are recorded, so a failed
                                               // send leaves sent unchanged.
                                               if (s->sendFailure)
                                                   std::rethrow_exception(s->sendFailure);
                                               s->sent.push_back(std::move(parts));
                                           },
                                       .forceStop = [s] { ++s->forceStops; },
                                       .requestStop =
                                           [s] {
                                               // A requested stop is counted and also ends the
                                               // wait, whereas forceStop above only counts and does
                                               // not set the event.
                                               ++s->requestStops;
                                               if (s->release)
                                                   s->release->set();
                                           },
                                       .updateConversationID = [s](std::string id) { s->conversationIDs.push_back(std::move(id)); },
                                       .sendRawData = [s](std::string bytes) { s->rawData.push_back(std::move(bytes)); },
                                   },
            std::move(parameters));
    }
};

} // namespace vorlix::test
