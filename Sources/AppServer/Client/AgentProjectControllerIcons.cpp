#include "AppServer/Client/AgentProjectController.h"

#include "AppServer/Metadata/LocalProjectAppIconResolver.h"
#include "AppServer/Server/AppServer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace vorlix {

namespace {

// The most megabytes of pixels a received icon may decode to: the bytes come from a peer, and a
// small file can claim a huge picture.
constexpr int iconAllocationLimitMegabytes = 64;

// A whole decode, as for an icon read from disk: bytes whose header passes but whose data is
// broken give no icon rather than a broken picture.
bool decodesAsImage(const Data& bytes)
{
    auto view = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(iconAllocationLimitMegabytes);
    return !reader.read().isNull();
}

} // namespace

std::optional<AgentAppIcon> AgentProjectController::appIcon(const AgentProject::ID& projectID) const
{
    // Looked up for every controller: a project of another machine normally has no folder here.
    if (auto folder = AppServer::projectURL(projectID)) {
        if (auto local = LocalProjectAppIconResolver::forFolder(*folder).appIcon())
            return local;
    }
    const auto subscription = iconSubscription(projectID);
    if (!subscription)
        return std::nullopt;
    const auto* icon = subscription->state().icon();
    if (!icon)
        return std::nullopt;
    if (ProjectIconSubscription::isIconComposer(icon->mediaType))
        return AgentAppIcon { AgentAppIcon::IconComposerArchive { icon->data } };
    if (!decodesAsImage(icon->data))
        return std::nullopt;
    return AgentAppIcon { AgentAppIcon::Image { icon->data } };
}

std::shared_ptr<Subscription<ProjectIconSubscription>> AgentProjectController::iconSubscription(const AgentProject::ID& projectID) const
{
    const auto projectState = state(projectID);
    return projectState ? projectState->iconSubscription.value() : nullptr;
}

Task<std::shared_ptr<Subscription<ProjectIconSubscription>>> AgentProjectController::ensureIconSubscription(
    AgentProject::ID projectID, std::stop_token stop)
{
    using Made = std::shared_ptr<Subscription<ProjectIconSubscription>>;
    const auto projectState = state(projectID);
    if (!projectState)
        co_return Made {};
    if (auto existing = projectState->iconSubscription.value())
        co_return existing;
    auto current = connection.value();
    if (!current)
        co_return Made {};
    // A remote server sends its icons over the network: the smaller form is worth asking for.
    ProjectIconSubscription resource { projectID, m_serverIdentity.has_value() };
    auto made = co_await subscribeOrNone(std::move(current), std::move(resource), {}, std::move(stop));
    // Two overlapping calls may both subscribe; the one that finishes last is kept. The state
    // written is the one looked up before suspending, held here, never the controller.
    if (made)
        projectState->iconSubscription.set(made);
    co_return made;
}

void AgentProjectController::setProjectIcon(const AppIcon& icon, const AgentProject::ID& projectID)
{
    const auto projectState = state(projectID);
    if (!projectState)
        throw StandardFileError(StandardFileError::Code::fileNoSuchFile);
    auto bytes = icon.imageData();
    if (!bytes)
        throw StandardFileError(StandardFileError::Code::fileReadCorruptFile);
    AppServerProjectRecord record;
    record.name = projectState->projectName.value().value_or("Project");
    record.updatedAt = m_clock->wallNow();
    record.iconData = std::move(*bytes);
    startFireAndForgetRequest(AppServerClientMessage::UpdateProject { projectID, std::move(record) });
}

} // namespace vorlix
