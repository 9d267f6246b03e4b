/*
 * Builds a share menu whose open state is simply whether pendingShareRef holds a reference:
 * setting one opens it, and closing empties the field. The item to share is made later, by a
 * coroutine that looks the reference up in the model.
 */
#include "App/Home/ProjectSharePicker.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Core/Error.h"

namespace vorlix {

SharingServicePicker* ProjectSharePicker::make(QWidget* host, ObservedField<std::optional<ProjectReference>>& pendingShareRef,
    SharingServicePicker::Edge edge, const ProjectItemsModel& model, VorlixClient::Session* session, std::shared_ptr<AgentProjectController> controller)
{
    // The lambdas outlive this call and keep this pointer, so the field must outlive the picker.
    auto* pending = &pendingShareRef;
    Binding<bool> isPresented([pending] { return pending->value().has_value(); },
        [pending](bool presented) {
            // Only closing is written back, since a bare true names no project.
            if (!presented)
                pending->set(std::nullopt);
        },
        [pending](std::function<void()> onChange) { return pending->changes().observe([onChange](std::uint64_t) { onChange(); }); });
    auto items = [pending, listed = &model, session, controller]() -> Task<std::vector<SharingServiceItem>> {
        const auto reference = pending->value();
        // An empty field and a reference without a row both give nullopt, so both end in the
        // CancelledError below.
        const auto row = reference ? listed->row({ *reference }) : std::nullopt;
        // Only a project still listed is shared.
        if (!row)
            throw CancelledError();
        const ProjectListItem item = listed->item(*row);
        auto made = co_await ProjectListItem::shareItem(item, session, controller);
        co_return std::vector<SharingServiceItem> { std::move(made) };
    };
    return new SharingServicePicker(host, std::move(isPresented), edge, std::move(items));
}

GridContent::MenuEntry ProjectSharePicker::menuEntry(const ProjectListItem& item, std::function<void()> action)
{
    const QString title = item.classicProject() ? QStringLiteral("Share…") : QStringLiteral("Share Copy…");
    return { title, QStringLiteral("square.and.arrow.up"), false, std::move(action) };
}

} // namespace vorlix
