#pragma once

#include "Base/Async/Task.h"
#include "Simulator/PrivateSimulatorBridge/CoreServiceContext.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// Where every call into the simulator frameworks runs: the main thread, whose queue handle is
// also the completion queue of every asynchronous framework call. Keeps the one service context
// made last.
class CoreSimulatorActor {
public:
    // Made on first use, which must be on the main thread.
    static CoreSimulatorActor& shared();

    const std::shared_ptr<RtQueue>& queue() const { return m_queue; }
    bool isCurrent() const { return m_queue->isCurrent(); }
    // Framework objects are touched only here; anywhere else is a programming error.
    void assertIsCurrent() const;

    // Loads CoreSimulator (its failure is thrown) and tries SimPasteboardPlus (its failure is
    // dropped).
    static Task<> loadFrameworks(std::stop_token stop = {});

    // The context for a developer folder, from the cache when it was made for the same one.
    Task<std::shared_ptr<CoreServiceContext>> serviceContext(std::string developerDirectory, std::stop_token stop = {});
    // The context for the active developer folder.
    static Task<std::shared_ptr<CoreServiceContext>> activeServiceContext(std::stop_token stop = {});

    const std::shared_ptr<CoreServiceContext>& cachedContext() const { return m_cachedContext; }
    const std::optional<std::string>& cachedContextDeveloperDir() const { return m_cachedContextDeveloperDir; }

private:
    CoreSimulatorActor();

    std::shared_ptr<RtQueue> m_queue;
    std::shared_ptr<CoreServiceContext> m_cachedContext;
    std::optional<std::string> m_cachedContextDeveloperDir;
};

namespace bridge {

// The path of a framework bundle: the fixed path under the system root.
std::string coreSimulatorPath();
std::string simPasteboardPlusPath();

// Whether an asynchronous method takes the queue its completion runs on.
enum class CompletionQueue { actor, none };

// Calls an asynchronous framework method: its own arguments, then the actor's queue (unless
// the method takes none) and a completion block. Resumes once, on the actor's thread, with the
// block's arguments, however often and wherever the framework calls it. Throws the
// selector-missing error when the receiver does not respond.
Task<std::vector<RtValue>> callWithCompletion(RtValue receiver, Selector selector, std::vector<RtValue> arguments,
    CompletionQueue queue = CompletionQueue::actor, std::stop_token stop = {});

} // namespace bridge

} // namespace vorlix
