#include "App/SimulatorSetup/DownloadRuntimeStepView.h"

#include "App/SimulatorSetup/RuntimeStepControls.h"
#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "UIShared/Theme/Theme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

namespace vorlix {

namespace {

const Logger& downloadRuntimeStepViewLogger()
{
    static const Logger instance("app.vorlix.vorlix", "SimulatorSetup");
    return instance;
}

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::wide);
    return layout;
}

QLabel* coloured(QLabel* label, Theme::Role role)
{
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::current().color(role));
    label->setPalette(palette);
    return label;
}

Task<> loadDownloadables(QPointer<SimulatorRuntimes> runtimes, RequiredRuntimePlatform platform, bool reload)
{
    if (!runtimes)
        co_return;
    if (reload)
        co_await runtimes->refresh(platform);
    else
        co_await runtimes->loadIfNeeded(platform);
}

} // namespace

DownloadRuntimeStepView::DownloadRuntimeStepView(RequiredRuntimePlatform platform, SimulatorSetupEnvironment environment, QWidget* parent)
    : SimulatorSetupCard(new QStackedWidget, nullptr, parent)
    , m_platform(platform)
    , m_environment(std::move(environment))
    , m_runtimes(m_environment.manager ? &m_environment.manager->runtimes() : nullptr)
    , m_pages(static_cast<QStackedWidget*>(content()))
{
    setObjectName(platform == RequiredRuntimePlatform::iOS ? QStringLiteral("setup-step-downloadiOSRuntime")
                                                           : QStringLiteral("setup-step-downloadWatchOSRuntime"));

    m_loadingRow = new QWidget(m_pages);
    auto* loading = rowLayout(m_loadingRow);
    auto* loadingText
        = coloured(new QLabel(QStringLiteral("Loading %1 simulators…").arg(platformName()), m_loadingRow), Theme::Role::SecondaryText);
    loadingText->setObjectName(QStringLiteral("runtime-loading"));
    auto* spinner = new QProgressBar(m_loadingRow);
    spinner->setObjectName(QStringLiteral("runtime-loading-spinner"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(60);
    loading->addWidget(loadingText);
    loading->addStretch(1);
    loading->addWidget(spinner);

    m_runtimeRow = new QWidget(m_pages);
    auto* runtime = rowLayout(m_runtimeRow);
    auto* names = new QHBoxLayout;
    names->setSpacing(8);
    m_runtimeName = coloured(new QLabel(m_runtimeRow), Theme::Role::Text);
    m_runtimeName->setObjectName(QStringLiteral("runtime-name"));
    m_runtimeSize = coloured(new QLabel(m_runtimeRow), Theme::Role::Quaternary);
    m_runtimeSize->setObjectName(QStringLiteral("runtime-size"));
    names->addWidget(m_runtimeName);
    names->addWidget(m_runtimeSize);
    runtime->addLayout(names);
    runtime->addStretch(1);
    m_download = new QPushButton(QStringLiteral("Download"), m_runtimeRow);
    m_download->setObjectName(QStringLiteral("runtime-download"));
    m_download->setAccessibleName(QStringLiteral("Download"));
    m_download->setDefault(true);
    runtime->addWidget(m_download);

    m_progressRow = new QWidget(m_pages);
    auto* progress = rowLayout(m_progressRow);
    m_stageMessage = coloured(new QLabel(m_progressRow), Theme::Role::SecondaryText);
    m_stageMessage->setObjectName(QStringLiteral("runtime-stage"));
    m_stageMessage->setWordWrap(true);
    m_progress = new CancelableProgressView([this] { cancel(); }, m_progressRow);
    progress->addWidget(m_stageMessage, 1);
    progress->addWidget(m_progress);

    m_pages->addWidget(m_loadingRow);
    m_pages->addWidget(m_runtimeRow);
    m_pages->addWidget(m_progressRow);

    m_footerBox = new QWidget;
    auto* footer = new QVBoxLayout(m_footerBox);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(Theme::tight);
    m_deleteCheckbox = new QCheckBox(m_footerBox);
    m_deleteCheckbox->setObjectName(QStringLiteral("runtime-delete-previous"));
    m_deleteCheckbox->setChecked(true);
    m_hint = footerText(QStringLiteral("If asked by Xcode, click \"Download & Install\" to continue."), m_footerBox);
    m_hint->setObjectName(QStringLiteral("runtime-hint"));
    m_footerMessage = footerText(QString(), m_footerBox);
    m_footerMessage->setObjectName(QStringLiteral("runtime-failure"));
    footer->addWidget(m_deleteCheckbox);
    footer->addWidget(m_hint);
    footer->addWidget(m_footerMessage);
    setFooter(m_footerBox);

    connect(m_download, &QPushButton::clicked, this, [this] { download(); });
    connect(m_deleteCheckbox, &QCheckBox::toggled, this, [this](bool checked) { m_shouldDeleteOldRuntimes = checked; });
    if (m_runtimes)
        m_watch = m_runtimes->changes().observe([this](std::uint64_t) { render(); });
    render();
}

DownloadRuntimeStepView::~DownloadRuntimeStepView() = default;

QString DownloadRuntimeStepView::platformName() const
{
    return m_platform == RequiredRuntimePlatform::iOS ? QStringLiteral("iOS") : QStringLiteral("watchOS");
}

std::vector<InstalledRuntime> DownloadRuntimeStepView::previousRuntimes() const
{
    if (!m_runtimes)
        return {};
    const auto selected = m_runtimes->selectedDownloadable(m_platform);
    if (!selected)
        return {};
    return m_runtimes->previousVersions(m_platform, *selected);
}

QString DownloadRuntimeStepView::deletePreviousVersionsLabel(const std::vector<InstalledRuntime>& previous)
{
    std::int64_t total = 0;
    for (const InstalledRuntime& runtime : previous)
        total += runtime.sizeBytes.value_or(0);
    if (total < 1)
        return QStringLiteral("Delete previous versions");
    // Written as the runtimes write a download's size: decimal gigabytes.
    DownloadableRuntime sized;
    sized.fileSize = total;
    return QStringLiteral("Delete previous versions (%1)").arg(QString::fromStdString(sized.formattedFileSize()));
}

JSON DownloadRuntimeStepView::analyticsProperties() const
{
    JSON properties {
        { "step", m_platform == RequiredRuntimePlatform::iOS ? "downloadiOSRuntime" : "downloadWatchOSRuntime" },
        { "runtimePlatform", platformName().toStdString() },
        { "deleteOldRuntimes", m_shouldDeleteOldRuntimes },
    };
    if (m_runtimes)
        if (const auto selected = m_runtimes->selectedDownloadable(m_platform))
            properties["runtimeBuild"] = selected->simulatorVersion.buildUpdate;
    return properties;
}

void DownloadRuntimeStepView::showEvent(QShowEvent* event)
{
    SimulatorSetupCard::showEvent(event);
    detach(loadDownloadables(m_runtimes, m_platform, false), downloadRuntimeStepViewLogger());
}

void DownloadRuntimeStepView::render()
{
    const DownloadStatus status = m_runtimes ? m_runtimes->downloadStatus(m_platform) : DownloadStatus::loading();
    const bool failed = status.is<DownloadStatus::Failed>();
    const bool empty = status.is<DownloadStatus::Empty>();
    if (failed || empty) {
        const QString title = failed ? QStringLiteral("Failed to load %1 simulators").arg(platformName())
                                     : QStringLiteral("No %1 simulators").arg(platformName());
        const QString symbol = failed                        ? QStringLiteral("exclamationmark.triangle")
            : m_platform == RequiredRuntimePlatform::watchOS ? QStringLiteral("applewatch.slash")
                                                             : QStringLiteral("ipad.landscape.and.iphone.slash");
        if (!m_retry || m_retry->title() != title) {
            if (m_retry)
                m_retry->deleteLater();
            m_retry = new DownloadRuntimeRetryView(
                title, symbol, [this] { retry(); }, m_pages);
            m_pages->addWidget(m_retry);
        }
        m_pages->setCurrentWidget(m_retry);
    } else if (const auto stage = status.stage()) {
        m_stageMessage->setText(QString::fromStdString(stage->message));
        m_progress->setProgress(stage->progress);
        m_pages->setCurrentWidget(m_progressRow);
    } else if (status.is<DownloadStatus::Loaded>()) {
        const auto selected = m_runtimes->selectedDownloadable(m_platform);
        m_runtimeName->setText(selected ? QString::fromStdString(selected->displayName()).trimmed() : QString());
        m_runtimeSize->setText(selected ? QString::fromStdString(selected->formattedFileSize()) : QString());
        m_download->setEnabled(selected.has_value());
        m_pages->setCurrentWidget(m_runtimeRow);
    } else {
        m_pages->setCurrentWidget(m_loadingRow);
    }
    renderFooter(status);
}

void DownloadRuntimeStepView::renderFooter(const DownloadStatus& status)
{
    const bool offering = status.is<DownloadStatus::Loaded>() || status.isDownloading();
    const auto* failure = std::get_if<DownloadStatus::Failed>(&status.value);
    const std::vector<InstalledRuntime> previous = previousRuntimes();
    m_deleteCheckbox->setVisible(offering && !previous.empty());
    m_deleteCheckbox->setText(deletePreviousVersionsLabel(previous));
    m_deleteCheckbox->setEnabled(!status.isDownloading());
    m_hint->setVisible(offering);
    m_footerMessage->setVisible(failure != nullptr);
    m_footerMessage->setText(failure ? QString::fromStdString(failure->description) : QString());
    m_footerBox->setVisible(offering || failure);
}

void DownloadRuntimeStepView::download()
{
    if (!m_runtimes || !m_runtimes->selectedDownloadable(m_platform))
        return;
    if (m_environment.analytics)
        m_environment.analytics->track("Clicked Download Runtime", analyticsProperties(), AnalyticsFeature::simulatorSetup());
    // Old versions go only when the box offering them was on show and checked: never ones the
    // user was not shown.
    const bool deleteShown = m_shouldDeleteOldRuntimes && !m_deleteCheckbox->isHidden() && !previousRuntimes().empty();
    m_runtimes->startDownload(m_platform, deleteShown);
}

void DownloadRuntimeStepView::cancel()
{
    if (!m_runtimes)
        return;
    if (m_environment.analytics)
        m_environment.analytics->track("Clicked Cancel Runtime Download", analyticsProperties(), AnalyticsFeature::simulatorSetup());
    m_runtimes->cancelDownload(m_platform);
}

void DownloadRuntimeStepView::retry()
{
    detach(loadDownloadables(m_runtimes, m_platform, true), downloadRuntimeStepViewLogger());
}

} // namespace vorlix
