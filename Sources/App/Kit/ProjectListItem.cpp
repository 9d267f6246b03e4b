/*
 * Answers what the browser shows of an entry: a classic project from the record it carries, an
 * agent project by asking the controller's project list at each call. Nothing is cached here, so
 * an answer is as fresh as the controller. Sharing combines these reads with a link that is
 * fetched asynchronously.
 */
#include "App/Kit/ProjectListItem.h"

#include "App/Kit/Icon.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Service/Session/Session.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace vorlix {

ProjectListItem ProjectListItem::agent(const AgentProjectID& projectID, const AgentProjectController& controller)
{
    return { Agent { projectID, controller.projectReference(projectID) } };
}

ProjectListEntryID ProjectListItem::id() const
{
    // The classic id is wrapped in a ProjectReference so that both kinds of entry share one key
    // type.
    if (const auto* classic = std::get_if<Classic>(&value))
        return { ProjectReference(classic->project.id) };
    return { std::get<Agent>(value).reference };
}

std::optional<AgentProjectID> ProjectListItem::agentProjectID() const
{
    if (const auto* agent = std::get_if<Agent>(&value))
        return agent->projectID;
    return std::nullopt;
}

std::string ProjectListItem::name(const AgentProjectController* controller) const
{
    if (const auto* classic = classicProject())
        return classic->name;
    // An item that is not classic is an agent one, so the optional id is set whenever this line is
    // reached.
    return controller ? controller->projectList().projectName(*agentProjectID()) : std::string();
}

std::optional<Date> ProjectListItem::updatedAt(const AgentProjectController* controller) const
{
    if (const auto* classic = classicProject())
        return classic->updatedAt;
    return controller ? controller->projectList().projectUpdatedAt(*agentProjectID()) : std::nullopt;
}

bool ProjectListItem::isGitHubImported(const AgentProjectController* controller) const
{
    const auto projectID = agentProjectID();
    return projectID && controller && controller->projectList().githubImportID(*projectID).has_value();
}

std::optional<SupportedPlatforms> ProjectListItem::supportedPlatforms(const AgentProjectController* controller) const
{
    const auto projectID = agentProjectID();
    if (!projectID || !controller)
        return std::nullopt;
    return controller->projectList().supportedPlatforms(*projectID);
}

QImage ProjectListItem::iconImage(const AgentProjectController* controller) const
{
    constexpr int side = 120;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 2.0;
    // The size is in device pixels: a ratio of 2 gives 240 by 240, a ratio of 1.5 gives 180 by
    // 180.
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    // Must be set before the painter is created, so that it draws in points and the 120-point
    // square fills the whole image.
    image.setDevicePixelRatio(scale);
    // A new QImage has uninitialised pixels, which would show wherever the picture does not cover
    // the square.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Icon::paintPicture(painter, QRectF(0, 0, side, side), Icon::picture(*this, controller));
    return image;
}

// The item and the controller are taken by value so that the coroutine keeps them alive while it
// waits for the link; the session is a plain pointer, so its lifetime is up to the caller.
Task<SharingServiceItem> ProjectListItem::shareItem(
    ProjectListItem item, VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller, std::stop_token stop)
{
    QUrl link;
    if (const auto* classic = item.classicProject()) {
        if (!session)
            throw CancelledError();
        link = co_await session->shareURL(classic->id, stop);
    } else {
        if (!controller)
            throw CancelledError();
        link = co_await controller->shareProject(*item.agentProjectID(), stop);
    }
    // Icon and name are read after the wait, so they show the controller's state once the link has
    // arrived.
    const QImage icon = item.iconImage(controller.get());
    co_return PreviewRepresentingItem { link, QString::fromStdString(item.name(controller.get())), icon, icon };
}

} // namespace vorlix
