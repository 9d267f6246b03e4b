#pragma once

#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Logging/Logger.h"

#include <QObject>

namespace vorlix {

class ProjectListPublisher;
class TranscriptPublisher;

// The one place the registry's changes leave it: what the changes of a turn of the event loop
// marked is saved once, and then every project-list subscription is told of the records that
// changed (in one batch, in the order they were first changed) and every transcript
// subscription of a project of its conversations. The save comes first, so no client hears of
// a change that was not handed to the writer before. Main thread only.
//
// A save that fails at the end of a turn is logged with what the changes were, and the
// subscribers are told all the same: the records in memory are the ones the clients see, and
// the next save writes them. One that a reply waits on (publishNow) fails the caller instead,
// and nobody is told.
class RegistryPublisher : public QObject {
public:
    struct Services {
        ProjectRegistry& registry;
        ProjectListPublisher& projectList;
        TranscriptPublisher& transcripts;
        Logger logger;
    };

    // Publishes at the end of this turn what the registry was changed with before it was made.
    explicit RegistryPublisher(Services services);
    // Saves what is still marked; nobody is told any more.
    ~RegistryPublisher() override;
    RegistryPublisher(const RegistryPublisher&) = delete;
    RegistryPublisher& operator=(const RegistryPublisher&) = delete;

    // Publishes at the end of this turn of the event loop; once however many changes ask.
    void schedule();
    // What is marked, now: a failed save is logged and the subscribers are told.
    void publishPending();
    // Saves now, also with nothing marked, and tells what is marked; a failed save is thrown
    // and nothing of it is told.
    void publishNow();

private:
    // A failure is logged once for each change.
    void saveOrLog(const ProjectRegistry::Changes& changes);
    void send(const ProjectRegistry::Changes& changes);

    Services m_services;
    bool m_scheduled = false;
};

} // namespace vorlix
