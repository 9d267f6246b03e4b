/*
 * Lays out a sidebar beside a stack that holds the spinner, the failure view and the current page,
 * and keeps both in step with the model and the navigation state. A click in the sidebar changes
 * just the navigation state; its change callback then moves the highlight and calls showDetail(),
 * which chooses the stack's content from the load state and builds the page for the selected tab.
 * Pages edit the model's one draft through bindings to single fields, so a page can be thrown away
 * when the tab changes. Loading begins when the window is first shown, not in the constructor.
 */
#include "App/ProjectSettings/MacProjectSettingsView.h"

#include "App/Kit/SettingsPane.h"
#include "App/ProjectSettings/CapabilitiesProjectSettingsView.h"
#include "App/ProjectSettings/GeneralProjectSettingsView.h"
#include "App/ProjectSettings/VersionsProjectSettingsView.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/ContentUnavailableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vorlix {

namespace {

// Page rows carry their tab as an int under this role. The section heading has no such data, so
// isValid() tells the two apart.
constexpr int tabRole = Qt::UserRole + 1;

QListWidgetItem* tabItem(ProjectSettingsTab tab, const Theme& theme)
{
    auto* item = new QListWidgetItem(title(tab));
    item->setData(tabRole, int(tab));
    if (hasSymbol(symbolName(tab)))
        item->setIcon(symbolIcon(symbolName(tab), theme.color(Theme::Role::Accent)));
    return item;
}

QListWidgetItem* sectionHeader(const QString& text)
{
    auto* item = new QListWidgetItem(text);
    // Without flags the heading can be neither selected nor enabled, so it cannot become a page
    // choice.
    item->setFlags(Qt::NoItemFlags);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    return item;
}

// Narrows the draft binding to one field. A write copies the draft as it is at that moment and
// replaces the one field, so an edit to the name keeps an accent that was changed after the name's
// binding was made.
template<class Field>
Binding<Field> draftField(const Binding<DraftProjectSettings>& draft, Field DraftProjectSettings::*field)
{
    return draft.derived<Field>([field](const DraftProjectSettings& value) { return value.*field; },
        [field](const DraftProjectSettings& current, Field next) -> std::optional<DraftProjectSettings> {
            auto updated = current;
            updated.*field = std::move(next);
            return updated;
        });
}

} // namespace

QWidget* headerOnlyPage(ProjectSettingsTab tab, QWidget* parent)
{
    const QString subtitle
        = tab == ProjectSettingsTab::distribute ? QStringLiteral("Publish your app to TestFlight and the App Store.") : QString();
    auto* page = new SettingsPane(title(tab), subtitle, symbolName(tab), SettingsTint::accent(), parent);
    page->finish();
    return page;
}

// The members are initialised in the order they are declared, so m_project is already filled when
// m_viewModel is made. The id must come from m_project, because the project parameter has been
// moved from by then. The clock is kept as a pointer and has to outlive the window.
MacProjectSettingsView::MacProjectSettingsView(ClassicProject project, std::shared_ptr<EditorSocketConnection> socketConnection,
    VorlixClient::Session& session, std::optional<Binding<Navigation>> navigationState, std::function<void()> dismiss, Clock& clock,
    QWidget* parent)
    : QWidget(parent)
    , m_project(std::move(project))
    , m_viewModel(ProjectSettingsViewModel::make(socketConnection, m_project.id, session, clock))
    , m_navigationState(std::move(navigationState), Navigation(ProjectSettingsTab::general))
    , m_dismiss(std::move(dismiss))
    , m_clock(&clock)
{
    setWindowTitle(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Settings"));
    const Theme theme(palette());
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    m_sidebar = new QListWidget(this);
    m_sidebar->setAccessibleName(QStringLiteral("Settings Pages"));
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->addItem(tabItem(ProjectSettingsTab::general, theme));
    m_sidebar->addItem(tabItem(ProjectSettingsTab::personalization, theme));
    m_sidebar->addItem(sectionHeader(QStringLiteral("Distribution")));
    m_sidebar->addItem(tabItem(ProjectSettingsTab::distribute, theme));
    m_sidebar->addItem(tabItem(ProjectSettingsTab::versions, theme));
    m_sidebar->addItem(tabItem(ProjectSettingsTab::capabilities, theme));
    columns->addWidget(m_sidebar);

    auto* detailColumn = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detailColumn);
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch();
    toolbar->addWidget(new CloseButton(
        [this] {
            // Calling an empty std::function throws, so a window made without a dismiss action
            // ignores the click.
            if (m_dismiss)
                m_dismiss();
        },
        detailColumn));
    detailLayout->addLayout(toolbar);
    m_detail = new QStackedWidget(detailColumn);
    detailLayout->addWidget(m_detail, 1);
    columns->addWidget(detailColumn, 1);

    auto* progress = new QProgressBar(m_detail);
    // A range from 0 to 0 makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setAccessibleName(QStringLiteral("Loading"));
    m_loading = new QWidget(m_detail);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addStretch();
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_detail->addWidget(m_loading);

    m_failure = new QWidget(m_detail);
    auto* failureLayout = new QVBoxLayout(m_failure);
    failureLayout->addStretch();
    // release() gives up the returned pointer's ownership; the layout makes the view a child of
    // m_failure, which deletes it.
    failureLayout->addWidget(contentUnavailableView(QStringLiteral("Unable to Load Project Settings"),
        QStringLiteral("exclamationmark.triangle"), QStringLiteral("Try dismissing the sheet and reopening project settings."))
                                 .release());
    auto* dismissButton = new QPushButton(QStringLiteral("Dismiss"), m_failure);
    dismissButton->setAccessibleName(QStringLiteral("Dismiss"));
    connect(dismissButton, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    failureLayout->addWidget(dismissButton, 0, Qt::AlignCenter);
    failureLayout->addStretch();
    m_detail->addWidget(m_failure);

    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // setCurrentRow() emits this signal too. The flag keeps a highlight moved by
        // showSelectionInSidebar() from being written back as a new selection.
        if (m_updatingSidebar || !item || !item->data(tabRole).isValid())
            return;
        select(ProjectSettingsTab(item->data(tabRole).toInt()));
    });
    m_navigationState.setOnChange([this] {
        showSelectionInSidebar();
        showDetail();
    });
    m_watches.push_back(m_viewModel->loadState().observe([this](auto) { showDetail(); }));
    m_watches.push_back(m_viewModel->isUploadingAppIcon().observe([this](bool uploading) {
        // The cast gives null when there is no page yet or another one is current. Nothing is lost
        // then, since makePage() reads the flag when it builds the General page.
        if (auto* general = qobject_cast<GeneralProjectSettingsView*>(m_page))
            general->setUploadingAppIcon(uploading);
    }));
    m_watches.push_back(m_viewModel->saveFailure().observe([this](const std::optional<std::string>& failure) {
        if (m_saveFailure) {
            m_saveFailure->setText(failure ? QString::fromStdString(*failure) : QString());
            m_saveFailure->setVisible(failure.has_value());
        }
    }));
    // The callbacks above deal with later changes; these two calls show the selection and load
    // state the window starts with.
    showSelectionInSidebar();
    showDetail();
}

MacProjectSettingsView::~MacProjectSettingsView() = default;

void MacProjectSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_sidebar->setFocus();
    // A window can be shown more than once. m_loadStarted prevents a second load while the first
    // is still running, and the state check skips loading when the model has already finished or
    // failed.
    if (m_viewModel->loadState().value() == ProjectSettingsViewModel::LoadState::loading && !m_loadStarted) {
        m_loadStarted = true;
        // Stopped when the window goes: the model stays as it was.
        m_load = TaskHandle(this, [model = m_viewModel](std::stop_token stop) -> Task<> { co_await model->load(stop); });
    }
}

void MacProjectSettingsView::setDistribution(Distribution distribution)
{
    m_distribution = std::move(distribution);
    // Clearing m_pageTab defeats the shortcut in showDetail() and forces a rebuild with the new
    // environment. Other tabs need nothing, because makePage() reads m_distribution when
    // Distribute is next opened.
    if (m_pageTab == ProjectSettingsTab::distribute) {
        m_pageTab.reset();
        showDetail();
    }
}

void MacProjectSettingsView::select(ProjectSettingsTab tab)
{
    // The value is copied, changed and set back whole, so whatever else the navigation state holds
    // is carried over.
    auto navigation = m_navigationState.value();
    navigation.setSelection(tab);
    m_navigationState.setValue(std::move(navigation));
}

QWidget* MacProjectSettingsView::currentDetail() const
{
    return m_detail->currentWidget();
}

void MacProjectSettingsView::showSelectionInSidebar()
{
    const int tab = int(selection());
    m_updatingSidebar = true;
    // The row is found by its tab and not by counting, since the heading takes a row as well:
    // Distribute is the third page but sits at row index 3, after the heading at 2.
    for (int row = 0; row < m_sidebar->count(); ++row)
        if (m_sidebar->item(row)->data(tabRole).isValid() && m_sidebar->item(row)->data(tabRole).toInt() == tab)
            m_sidebar->setCurrentRow(row);
    m_updatingSidebar = false;
}

void MacProjectSettingsView::showDetail()
{
    using LoadState = ProjectSettingsViewModel::LoadState;
    switch (m_viewModel->loadState().value()) {
    case LoadState::loading: m_detail->setCurrentWidget(m_loading); return;
    case LoadState::failed: m_detail->setCurrentWidget(m_failure); return;
    case LoadState::loaded: break;
    }
    const auto tab = selection();
    // When the tab has not changed the existing page stays, and with it its scroll position and
    // whatever is open on it.
    if (m_page && m_pageTab == tab) {
        m_detail->setCurrentWidget(m_pageScroll);
        return;
    }
    // Each page is built anew when it becomes current; what it edited is in the draft.
    if (m_pageScroll) {
        // removeWidget() takes the page out of the stack without deleting it. deleteLater() waits
        // for the event loop, so a page whose own signal led here is not destroyed while its code
        // is still running.
        m_detail->removeWidget(m_pageScroll);
        m_pageScroll->deleteLater();
    }
    auto* scroll = new QScrollArea(m_detail);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The pages fit the window's width: long texts wrap instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page is made without a parent; setWidget() below hands it to the scroll area, which then
    // owns it.
    m_page = makePage(tab);
    if (auto* subtitle = m_page->findChild<QLabel*>(QStringLiteral("settings-header-subtitle")))
        subtitle->setWordWrap(true);
    m_pageTab = tab;
    if (auto* pane = dynamic_cast<SettingsPane*>(m_page)) {
        // Under the header, why the last change did not reach the project.
        m_saveFailure = new QLabel(pane);
        m_saveFailure->setAccessibleName(QStringLiteral("Save Failure"));
        m_saveFailure->setTextFormat(Qt::PlainText);
        m_saveFailure->setWordWrap(true);
        QPalette failure = m_saveFailure->palette();
        failure.setColor(QPalette::WindowText, Theme(palette()).color(Theme::Role::Failure));
        m_saveFailure->setPalette(failure);
        // The label is new with each pane, so it starts from the model's present failure; the
        // observer in the constructor reports only to the label that m_saveFailure points to.
        const auto& text = m_viewModel->saveFailure().value();
        m_saveFailure->setText(text ? QString::fromStdString(*text) : QString());
        m_saveFailure->setVisible(text.has_value());
        // Index 1 relies on the header being the first item in the pane's layout.
        pane->paneLayout()->insertWidget(1, m_saveFailure);
    }
    scroll->setWidget(m_page);
    m_pageScroll = scroll;
    m_detail->addWidget(scroll);
    m_detail->setCurrentWidget(scroll);
}

QWidget* MacProjectSettingsView::makePage(ProjectSettingsTab tab)
{
    const auto draft = m_viewModel->draftBinding();
    switch (tab) {
    case ProjectSettingsTab::general: {
        // The struct is filled by position, so this order must match its declaration. Accent,
        // foreground and background share one type, and swapping them would still compile.
        GeneralProjectSettingsView::Bindings bindings { m_viewModel->appIconBinding(), draftField(draft, &DraftProjectSettings::name),
            draftField(draft, &DraftProjectSettings::accent), draftField(draft, &DraftProjectSettings::iconSymbol),
            draftField(draft, &DraftProjectSettings::foreground), draftField(draft, &DraftProjectSettings::background) };
        return new GeneralProjectSettingsView(std::move(bindings), m_viewModel->isUploadingAppIcon().value());
    }
    case ProjectSettingsTab::personalization:
        return new PersonalizationProjectSettingsView(draftField(draft, &DraftProjectSettings::instructions));
    case ProjectSettingsTab::distribute:
        // Both parts are needed for the full page: the application must have called
        // setDistribution(), and its environment must have a deploy state. Otherwise the heading
        // stands alone.
        if (!m_distribution || !m_distribution->environment.deployState)
            return headerOnlyPage(tab, nullptr);
        // A classic project builds for the iPhone alone, on the service.
        return new DistributeProjectSettingsView(m_distribution->environment, m_project.name, ProjectReference(m_project.id),
            SupportedPlatforms { true, false, false, false }, nullptr, m_distribution->onFixit);
    case ProjectSettingsTab::versions:
        return new VersionsProjectSettingsView(
            draftField(draft, &DraftProjectSettings::appVersion), draftField(draft, &DraftProjectSettings::minOSVersion), *m_clock);
    case ProjectSettingsTab::capabilities:
        return new CapabilitiesProjectSettingsView(m_project, draftField(draft, &DraftProjectSettings::capabilities));
    }
    // Each case above returns, so this is reached only by a value outside the enum's named tabs.
    // showDetail() uses the result without a null check, so a page has to come back even then.
    return headerOnlyPage(tab, nullptr);
}

} // namespace vorlix
