#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "AppServer/Registry/ProjectGitChain.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectProtocol/Protocol/AppServerFileEntry.h"
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "Base/Async/SerialChain.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Service/Records/AgentProject.h"


#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorlix {

class AppServerSimulatorSession;

// The server's runtime state of one project in use (AppServer::ProjectSession). Its git work
// runs one operation at a time in submission order, on the project's chain, which outlives the
// session: work queued before a release still runs, and a session made afterwards queues behind
// it. Other projects' git work does not wait for it.
class AppServerProjectSession {
public:
    using Environment = AppServerEnvironment;

    AppServerProjectSession(AgentProject::ID projectID, std::filesystem::path projectURL, AgentProjectGitRepository gitRepository,
        std::shared_ptr<ProjectGitChain> gitChain = std::make_shared<ProjectGitChain>());
    // The previews end with the project's session: their tasks stop, their streams close.
    ~AppServerProjectSession();

    const AgentProject::ID projectID;
    const std::filesystem::path projectURL;
    std::vector<AppServerFileEntry> fileTree;
    // The folder watch: each change event rescans the project, one after another.
    TaskHandle monitorTask;
    // Every rescan of the folder, the watch's and a turn's end's alike, waits for the one before
    // it: a scan taken earlier never lands over a later one.
    SerialChain rescans;
    AgentProjectGitRepository gitRepository;
    bool shouldAutoRunAfterTurn = false;
    // A client's write sends its text to the file's other watchers at once; the folder watch's
    // rescan then sees the same change. Kept by path until that rescan, which sends the text
    // only to the writer's own watchers when the file still holds it, so that every watcher gets
    // one text per write.
    struct WrittenText {
        std::string text;
        AppServerConnectionID writer;
    };
    std::unordered_map<ProjectFilePath, WrittenText> writtenTexts;
    // The project's previews, made with the session and kept as long as it is.
    const std::shared_ptr<AppServerSimulatorSession> simulatorSession;

    // Rescans the project after a change in its folder: false, and no rescan, once whoever
    // rescans is gone.
    using Rescan = std::function<Task<bool>(std::stop_token)>;
    // Installs the folder watch, which ends with the stream, a stop, or the rescan's owner.
    void startMonitoring(Environment::DirectoryEvents events, Rescan rescan);

    // Runs `operation` (a callable returning a Task) once every git operation submitted before
    // it has ended, whatever their outcome.
    template<typename Fn>
    auto enqueueGitOperation(Fn operation, std::stop_token stop = {})
    {
        return m_gitChain->run(std::move(operation), std::move(stop));
    }
    // Waits for all git work submitted so far, by this session or an earlier one.
    Task<> waitForGitWork(std::stop_token stop = {}) { return m_gitChain->waitForWork(std::move(stop)); }
    // For good (sign-out, shutdown): git work that has not started yet ends with CancelledError
    // when its turn comes, and so does any submitted later; work under way runs to its end.
    void cancelGitWork() { m_gitChain->cancelWork(); }
    const std::shared_ptr<ProjectGitChain>& gitChain() const { return m_gitChain; }

private:
    static Task<> watch(Environment::DirectoryEvents events, Rescan rescan, std::stop_token stop);

    std::shared_ptr<ProjectGitChain> m_gitChain;
};

} // namespace vorlix
