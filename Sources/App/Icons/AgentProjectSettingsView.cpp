/*
 * Shows the app icon of one agent project and lets the user replace it from a file. The chosen
 * file is read into either a problem, shown as an alert, or an icon, which the view model saves
 * through the controller. The view model publishes the icon and an upload flag as observed fields,
 * and the view redraws from both whenever either changes. A plain image appears as soon as it is
 * saved, while an icon composer file is drawn by a task that ends later.
 */
#include "App/Icons/AgentProjectSettingsView.h"

#include "App/Icons/CustomAppIconFile.h"
#include "App/Icons/IconComposerRenderer.h"
#include "App/Icons/ProjectIconViews.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Logging/Console.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Images/ImageData.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr double iconSide = 128;

} // namespace

// MARK: AgentProjectSettingsViewModel

AgentProjectSettingsViewModel::AgentProjectSettingsViewModel(
    AgentProject::ID projectID, std::shared_ptr<AgentProjectController> controller, QObject* parent)
    : QObject(parent)
    , m_projectID(std::move(projectID))
    , m_controller(std::move(controller))
{
    // Without a controller the icon field keeps its initial value, and saveAppIcon later returns
    // without doing anything.
    if (m_controller)
        appIcon.set(m_controller->fileEditing().appIcon(m_projectID));
}

AgentProjectSettingsViewModel::~AgentProjectSettingsViewModel() = default;

void AgentProjectSettingsViewModel::saveAppIcon(const AppIcon& icon)
{
    // This check comes before the flag is raised, so an icon without image data leaves the button
    // enabled and the shown icon as it was.
    auto bytes = icon.imageData();
    if (!bytes || !m_controller)
        return;
    isUploadingAppIcon.set(true);
    try {
        m_controller->fileEditing().setProjectIcon(icon, m_projectID);
        if (icon.isIconComposer()) {
            // The old icon stays until the new one is drawn; one that cannot be is still saved.
            const AppIcon record { AppIcon::MediaType::iconComposer, icon.data };
            // The task runs on after saveAppIcon has returned, so it holds the model through a
            // guarded pointer and works on its own copy of the icon.
            m_render = TaskHandle(this, [model = QPointer(this), record](std::stop_token stop) -> Task<> {
                auto image = co_await IconComposerRenderer::shared().renderedImage(record, stop);
                // By the end of the wait the model may be gone, or the renderer may have produced
                // nothing. Both end the task with no change to the field.
                if (!model || !image)
                    co_return;
                // The field holds encoded image bytes, so the drawing is turned into PNG first. If
                // that fails, the previous icon stays.
                if (auto png = pngData(*image))
                    model->appIcon.set(AgentAppIcon { AgentAppIcon::Image { std::move(*png) } });
            });
        } else if (imageFromData(*bytes)) {
            // Reached only when the bytes decode as an image; others are saved all the same, but
            // the shown icon does not change. The bytes can be moved out because the save has
            // already been made from icon.
            appIcon.set(AgentAppIcon { AgentAppIcon::Image { std::move(*bytes) } });
        }
    } catch (const Error& error) {
        // A failed save is only logged. The field is set after the save, so the view goes on
        // showing the earlier icon.
        Console::line("Error saving app icon: " + error.description());
    } catch (const std::exception& error) {
        Console::line(std::string("Error saving app icon: ") + error.what());
    }
    // Both handlers fall through to here, so a failed save also enables the button again. The flag
    // covers the save alone: a composer icon may still be drawing when it drops.
    isUploadingAppIcon.set(false);
}

// MARK: AgentProjectSettingsView

AgentProjectSettingsView::AgentProjectSettingsView(
    AgentProject::ID projectID, std::shared_ptr<AgentProjectController> controller, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::make_unique<AgentProjectSettingsViewModel>(std::move(projectID), std::move(controller)))
    , m_dismiss(std::move(dismiss))
{
    setAccessibleName("Project Settings");
    setWindowTitle("Project Settings");
    const Theme theme(palette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::wide, Theme::wide, Theme::wide, Theme::wide);
    layout->setSpacing(Theme::standard);

    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch();
    // The button only calls the given callback; whoever made the view decides how it closes, and
    // without a callback a click does nothing.
    toolbar->addWidget(new CloseButton([this] {
        if (m_dismiss)
            m_dismiss();
    }, this));
    layout->addLayout(toolbar);

    // The settings header: the gear in the accent's colour, a title and what the page is for.
    auto* header = new QHBoxLayout;
    auto* gear = new QLabel(this);
    gear->setPixmap(symbolPixmap("gear", 40, theme.color(Theme::Role::Accent), devicePixelRatioF()));
    header->addWidget(gear);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel("Customize your app icon", this);
    title->setFont(theme.font(Theme::TypeSize::Title));
    texts->addWidget(title);
    auto* subtitle = new QLabel("Customize your app's name, icon, and theme.", this);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(subtitle);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    auto* section = new QLabel("App Icon", this);
    section->setFont(theme.font(Theme::TypeSize::Callout));
    layout->addWidget(section);
    m_iconView = new AgentProjectIconView(m_viewModel->appIcon.value(), iconSide, this);
    layout->addWidget(m_iconView, 0, Qt::AlignHCenter);
    m_chooseButton = new QPushButton(this);
    m_chooseButton->setAccessibleName("Choose App Icon");
    connect(m_chooseButton, &QPushButton::clicked, this, &AgentProjectSettingsView::chooseIconFile);
    layout->addWidget(m_chooseButton, 0, Qt::AlignHCenter);
    auto* footer = new QLabel("To change your app name, version, or capabilities, send a message to the AI.", this);
    footer->setFont(theme.font(Theme::TypeSize::Footnote));
    footer->setWordWrap(true);
    layout->addWidget(footer);
    layout->addStretch();

    m_watches.push_back(m_viewModel->appIcon.observe([this](auto) { refresh(); }));
    m_watches.push_back(m_viewModel->isUploadingAppIcon.observe([this](auto) { refresh(); }));
    // Called once by hand because the button has been given no text yet.
    refresh();
}

AgentProjectSettingsView::~AgentProjectSettingsView() = default;

// Serves both fields, so it reads their current values and ignores the one the observer was
// handed.
void AgentProjectSettingsView::refresh()
{
    m_iconView->setAppIcon(m_viewModel->appIcon.value());
    const bool uploading = m_viewModel->isUploadingAppIcon.value();
    m_chooseButton->setEnabled(!uploading);
    // An upload wins over the other labels and shows a bare ellipsis on the disabled button.
    // Otherwise it reads "Change…" when there is an icon and "Choose…" when there is none.
    m_chooseButton->setText(uploading ? QStringLiteral("\u2026") : m_viewModel->appIcon.value() ? QStringLiteral("Change\u2026") : QStringLiteral("Choose\u2026"));
}

void AgentProjectSettingsView::chooseIconFile()
{
    // No file chosen means no change.
    if (const auto file = m_chooseFile(this))
        handleChosenIconFile(*file);
}

void AgentProjectSettingsView::handleChosenIconFile(const std::filesystem::path& file)
{
    auto result = CustomAppIconFile::read(file);
    // The result holds either a problem or an icon. The problem is tested first because std::get
    // throws when the other kind is held.
    if (const auto* problem = std::get_if<AlertType>(&result))
        return showAlert(*problem);
    m_viewModel->saveAppIcon(std::get<AppIcon>(result));
}

void AgentProjectSettingsView::showAlert(AlertType type)
{
    m_alertType = type;
    // At most one alert is kept. deleteLater leaves the earlier one alive until the event loop
    // runs again, in case one of its own handlers is still on the stack.
    if (m_alert)
        m_alert->deleteLater();
    // The callback clears both fields, so a later call does not reach for a box that has already
    // been closed.
    m_alert = CustomAppIconFile::openAlert(type, this, [this] {
        m_alertType.reset();
        m_alert = nullptr;
    });
}

} // namespace vorlix
