/*
 * Lets the user browse the repositories of a linked GitHub account and import one as a project.
 * Changes in the account store, the project controller or the user's choices lead to refresh,
 * which reads the present state anew and picks the face to show. It also starts a new repository
 * load when the installation or the retry token has changed, and a load that ends calls refresh
 * again. Loads belong to the view and stop when replaced, while an import is detached and may
 * outlive it, so it works on copies and a weak pointer to the view.
 */
#include "App/GitHub/GitHubImportView.h"

#include "App/GitHub/GitHubSettingsView.h"
#include "App/SignIn/SessionPlaceholders.h"
#include "App/State/GitHubAccountStore.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Async/Detach.h"
#include "Base/Core/UUID.h"
#include "Base/Text/LocalizedSearch.h"
#include "Base/Text/Text.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Platform/CrashReporter/CrashReporter.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/Alert.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlix {

namespace {

constexpr int gridSpacing = 16;
constexpr int gridSideMargin = 24;
constexpr int textWidth = 420;

bool isASCII(std::string_view text)
{
    // Where char is signed, the byte 0xC3 is -61 and would pass for ASCII without the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool containsIgnoringASCIICase(std::string_view text, std::string_view query)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The query must not be empty: for an empty text std::search would then return the end, which
    // reads as not found. The caller answers an empty query before it gets here.
    return std::search(text.begin(), text.end(), query.begin(), query.end(), [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

QString installationSymbol(GitHubInstallation::AccountType type)
{
    return type == GitHubInstallation::AccountType::organization ? QStringLiteral("building.2") : QStringLiteral("person.crop.circle");
}

// Keeps the grid's cells as wide as its columns allow: as many columns of at least the
// tile's width as fit, sharing the width left between them.
class AdaptiveGrid : public QObject {
public:
    // The grid is the parent, so the filter lives as long as the grid whose viewport it watches.
    AdaptiveGrid(QListView* grid) : QObject(grid), m_grid(grid) { grid->viewport()->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            apply();
        // The event goes on to the viewport, which needs it for its own layout.
        return false;
    }
    void apply()
    {
        // One spacing is added because n columns have only n - 1 gaps between them; every column
        // then costs its width plus one spacing. With a viewport of 1000 this is 1000 - 48 + 16 =
        // 968. If the smallest tile were 284 wide, 968 / 300 would give 3 columns, with cells of
        // 968 / 3 = 322.
        const int width = m_grid->viewport()->width() - 2 * gridSideMargin + gridSpacing;
        const int columns = std::max(1, width / (RepoTile::minimumWidth + gridSpacing));
        // In a view too narrow for even one tile the cell keeps the smallest width instead of
        // shrinking with the view.
        const int cell = std::max(RepoTile::minimumWidth + gridSpacing, width / columns);
        const QSize size(cell, RepoTile::height + gridSpacing);
        // Setting the grid size lays the items out again, which can show or hide a scroll bar and
        // so resize the viewport once more. Skipping an unchanged size keeps that from going
        // round.
        if (m_grid->gridSize() != size)
            m_grid->setGridSize(size);
    }

private:
    QListView* m_grid;
};

// Paints each tile inside its grid cell, the spacing left around it.
class SpacedTileDelegate : public RepoTileDelegate {
public:
    using RepoTileDelegate::RepoTileDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        RepoTileDelegate::paint(painter, inset(option), index);
    }
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        // The same inset as in paint, so that the mouse is tested against the rectangle the tile
        // is drawn in and not the whole cell.
        return RepoTileDelegate::editorEvent(event, model, inset(option), index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const auto* view = qobject_cast<const QListView*>(option.widget);
        // Follows the size AdaptiveGrid has set; the fallback serves until there is one.
        return view && view->gridSize().isValid() ? view->gridSize() : QSize(RepoTile::minimumWidth + gridSpacing, RepoTile::height + gridSpacing);
    }

private:
    static QStyleOptionViewItem inset(const QStyleOptionViewItem& option)
    {
        QStyleOptionViewItem spaced(option);
        // Half the spacing goes on each side. A cell of 322 starting at 0 holds a tile from 8 to
        // 314, and the tile in the next cell starts at 330, which leaves the full 16 between them.
        spaced.rect = QRect(option.rect.left() + gridSpacing / 2, option.rect.top() + gridSpacing / 2,
            option.rect.width() - gridSpacing, RepoTile::height);
        return spaced;
    }
};

} // namespace

GitHubImportView::GitHubImportView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_logger("app.vorlix.vorlix", "GitHubImportView")
{
    setObjectName(QStringLiteral("github-import-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_faces = new QStackedWidget(this);
    layout->addWidget(m_faces);
    m_faces->addWidget(SessionPlaceholders::largeProgress().release());
    m_card = new QWidget(m_faces);
    buildConnectionCard(m_card);
    m_faces->addWidget(m_card);
    auto* browser = new QWidget(m_faces);
    buildBrowser(browser);
    m_faces->addWidget(browser);

    // The observed value is ignored: refresh reads every source again, so it doesn't matter which
    // of them changed or in what order.
    const auto changed = [this](std::uint64_t) { refresh(); };
    if (auto* store = m_environment.gitHubAccountStore) {
        m_watches.push_back(store->account.changes().observe(changed));
        m_watches.push_back(store->isConnecting.changes().observe(changed));
        m_watches.push_back(store->error.changes().observe(changed));
        m_watches.push_back(store->installError.changes().observe(changed));
    }
    if (const auto& controller = m_environment.agentProjectController) {
        m_watches.push_back(controller->statesByID.changes().observe(changed));
        m_watches.push_back(controller->githubImports.changes().observe(changed));
    }
    refresh();
    kickOffInitialRefresh();
}

GitHubImportView::~GitHubImportView()
{
    // The tasks go first, while the members a repository load writes to still exist. An alert that
    // has already gone is null here, and deleting null does nothing.
    m_load.reset();
    m_initialRefresh.reset();
    delete m_importAlert.data();
    delete m_installAlert.data();
}

void GitHubImportView::buildConnectionCard(QWidget* card)
{
    const Theme theme(palette());
    auto* outer = new QVBoxLayout(card);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(24);
    outer->addStretch(1);
    auto* icon = new QLabel(card);
    icon->setPixmap(symbolPixmap(QStringLiteral("github"), 56, theme.color(Theme::Role::Quaternary), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    outer->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Connect Your GitHub Account"), card);
    QFont titleFont = title->font();
    // Scales with the system font instead of fixing a size: a base of 13 points gives 20, a base
    // of 9 about 13.8.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 20.0 / 13.0);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    auto* description = new QLabel(
        QStringLiteral("Allow Vorlix to import and contribute to your existing Xcode projects. Vorlix can create branches, push commits, and open pull requests."),
        card);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setMaximumWidth(textWidth);
    description->setFont(theme.font(Theme::TypeSize::Callout));
    QPalette secondary = description->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    description->setPalette(secondary);
    outer->addWidget(description, 0, Qt::AlignHCenter);
    m_connect = new QPushButton(QStringLiteral("Connect GitHub"), card);
    m_connect->setObjectName(QStringLiteral("connect-github"));
    m_connect->setMinimumWidth(180);
    m_connect->setDefault(true);
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (auto* store = m_environment.gitHubAccountStore)
            detach(store->connect(*m_environment.client), m_logger);
    });
    outer->addWidget(m_connect, 0, Qt::AlignHCenter);
    m_cardError = new QLabel(card);
    m_cardError->setObjectName(QStringLiteral("connect-error"));
    m_cardError->setWordWrap(true);
    m_cardError->setAlignment(Qt::AlignCenter);
    m_cardError->setMaximumWidth(textWidth);
    QPalette red = m_cardError->palette();
    red.setColor(QPalette::WindowText, theme.color(Theme::Role::Warning));
    m_cardError->setPalette(red);
    outer->addWidget(m_cardError, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void GitHubImportView::buildBrowser(QWidget* browser)
{
    auto* layout = new QVBoxLayout(browser);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(gridSideMargin, Theme::tight, gridSideMargin, Theme::tight);
    bar->addStretch(1);
    m_search = new QLineEdit(browser);
    m_search->setObjectName(QStringLiteral("repository-search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(240);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { setFilter(text.toStdString()); });
    bar->addWidget(m_search);
    m_organisations = new QToolButton(browser);
    m_organisations->setObjectName(QStringLiteral("organisation-menu"));
    m_organisations->setPopupMode(QToolButton::InstantPopup);
    m_organisations->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_organisations->setMenu(new QMenu(m_organisations));
    bar->addWidget(m_organisations);
    layout->addLayout(bar);

    m_browserFaces = new QStackedWidget(browser);
    m_grid = new QListView(m_browserFaces);
    m_grid->setObjectName(QStringLiteral("repository-grid"));
    m_grid->setAccessibleName(QStringLiteral("Repositories"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    // The delegate leaves half a spacing around each tile, so the margin is smaller by that much:
    // 24 - 8 = 16, and the 8 inside the cell make up the side margin of the bar above.
    m_grid->setContentsMargins(gridSideMargin - gridSpacing / 2, gridSpacing / 2, gridSideMargin - gridSpacing / 2, gridSpacing / 2);
    m_grid->setMouseTracking(true);
    m_tiles = new RepoTileModel(m_grid);
    m_grid->setModel(m_tiles);
    // Activated from the event loop: an import changes the tiles the click came from.
    m_grid->setItemDelegate(new SpacedTileDelegate([this](int row) {
        const RepoTile* tile = m_tiles->tile(row);
        auto* store = m_environment.gitHubAccountStore;
        if (!tile || !store || !store->account.value())
            return;
        // The installation is settled at the click and travels with a copy of the repository.
        // Switching to another organization before the queued call runs therefore can't pair this
        // repository with the wrong installation.
        const auto installationID = effectiveInstallationID(*store->account.value());
        if (!installationID)
            return;
        QMetaObject::invokeMethod(this, [this, repo = tile->repo, id = *installationID] { activate(repo, id); }, Qt::QueuedConnection);
    }, m_grid));
    (new AdaptiveGrid(m_grid))->apply();
    m_browserFaces->addWidget(m_grid);
    m_browserFaces->addWidget(SessionPlaceholders::largeProgress().release());

    m_placeholder = new QWidget(m_browserFaces);
    m_placeholder->setObjectName(QStringLiteral("repository-placeholder"));
    m_placeholder->setAutoFillBackground(true);
    auto* place = new QVBoxLayout(m_placeholder);
    place->addStretch(1);
    m_placeholderTitle = new QLabel(m_placeholder);
    m_placeholderTitle->setObjectName(QStringLiteral("placeholder-title"));
    m_placeholderTitle->setAlignment(Qt::AlignCenter);
    m_placeholderTitle->setFont(Theme(palette()).font(Theme::TypeSize::Title));
    place->addWidget(m_placeholderTitle);
    m_placeholderDescription = new QLabel(m_placeholder);
    m_placeholderDescription->setObjectName(QStringLiteral("placeholder-description"));
    m_placeholderDescription->setAlignment(Qt::AlignCenter);
    m_placeholderDescription->setWordWrap(true);
    m_placeholderDescription->setMaximumWidth(textWidth);
    place->addWidget(m_placeholderDescription, 0, Qt::AlignHCenter);
    m_placeholderAction = new QPushButton(m_placeholder);
    m_placeholderAction->setObjectName(QStringLiteral("placeholder-action"));
    m_placeholderAction->setFixedWidth(180);
    connect(m_placeholderAction, &QPushButton::clicked, this, [this] {
        // The button has two jobs and its text decides between them. The text must match the one
        // refreshBrowser sets after a failed load; changed in one place only, the button would add
        // an organization instead of retrying.
        if (m_placeholderAction->text() == QLatin1String("Try Again"))
            retry();
        else
            addOrganization();
    });
    place->addWidget(m_placeholderAction, 0, Qt::AlignHCenter);
    place->addStretch(1);
    m_browserFaces->addWidget(m_placeholder);
    layout->addWidget(m_browserFaces, 1);
}

void GitHubImportView::show(Shown shown)
{
    m_shown = shown;
    // The indexes follow the order in which the constructor fills m_faces and buildBrowser fills
    // m_browserFaces. A page added or moved there has to be matched here.
    switch (shown) {
    case Shown::waitingForStore: m_faces->setCurrentIndex(0); break;
    case Shown::connectionCard: m_faces->setCurrentIndex(1); break;
    case Shown::grid:
        m_faces->setCurrentIndex(2);
        m_browserFaces->setCurrentIndex(0);
        break;
    case Shown::progress:
        m_faces->setCurrentIndex(2);
        m_browserFaces->setCurrentIndex(1);
        break;
    case Shown::placeholder:
        m_faces->setCurrentIndex(2);
        m_browserFaces->setCurrentIndex(2);
        break;
    }
}

QString GitHubImportView::placeholderTitle() const
{
    // The label keeps its last text after another face has replaced it, so the text counts only
    // while the placeholder is up.
    return m_shown == Shown::placeholder ? m_placeholderTitle->text() : QString();
}

std::optional<std::int64_t> GitHubImportView::effectiveInstallationID(const GitHubAccount& account) const
{
    const auto& installations = account.installations;
    // The user's choice holds only while the account still lists it; otherwise the first
    // installation stands in. With installations 7 and 9 and 9 selected, the answer is 9, and 7
    // once 9 is gone. The selection itself is kept, so 9 takes over again if it comes back.
    if (m_selectedInstallationID
        && std::any_of(installations.begin(), installations.end(), [&](const GitHubInstallation& i) { return i.id == *m_selectedInstallationID; }))
        return m_selectedInstallationID;
    if (!installations.empty())
        return installations.front().id;
    return std::nullopt;
}

std::vector<GitHubRepository> GitHubImportView::filteredRepos() const
{
    std::vector<GitHubRepository> repos;
    // Copies the matches, so the result stays valid when a later load replaces m_repos.
    for (const GitHubRepository* repo : filtered(m_repos, m_filter))
        repos.push_back(*repo);
    return repos;
}

std::vector<const GitHubRepository*> GitHubImportView::filtered(const std::vector<GitHubRepository>& repos, const std::string& filter)
{
    // The pointers returned point into repos and last only until that vector changes; they keep
    // its order. The query is a view into filter. A filter of nothing but spaces and tabs counts
    // as empty and lets every repository through.
    const std::string_view query = trimSpacesAndTabs(filter);
    std::vector<const GitHubRepository*> found;
    found.reserve(repos.size());
    if (query.empty()) {
        for (const auto& repo : repos)
            found.push_back(&repo);
        return found;
    }
    // Plain ASCII on both sides has no accents to ignore: a case-blind search answers as the
    // collator would, for a fraction of its cost, which keeps typing quick over large accounts.
    // The collator is made only for the first text that needs it.
    const bool asciiQuery = isASCII(query);
    std::optional<LocalizedSearch> search;
    const auto contains = [&](const std::string& text) {
        // Decided for each text: the query "cafe" takes the quick way over the name "cafe-app",
        // but goes to the collator for a description that contains "café".
        if (asciiQuery && isASCII(text))
            return containsIgnoringASCIICase(text, query);
        if (!search)
            search.emplace(query);
        return search->isFound(text);
    };
    for (const auto& repo : repos) {
        if (contains(repo.name) || (repo.description && contains(*repo.description)))
            found.push_back(&repo);
    }
    return found;
}

void GitHubImportView::selectInstallation(std::int64_t installationID)
{
    m_selectedInstallationID = installationID;
    // No load is started here directly: refresh finds a different effective installation in the
    // load key and replaces the load. Choosing the one already in effect loads nothing.
    refresh();
}

void GitHubImportView::setFilter(std::string filter)
{
    // This also ends the round trip with the search field: setText below emits textChanged, which
    // calls this method again with the same text. For that, m_filter must be set before the field
    // is.
    if (filter == m_filter)
        return;
    m_filter = std::move(filter);
    if (m_search->text().toStdString() != m_filter)
        m_search->setText(QString::fromStdString(m_filter));
    refresh();
}

void GitHubImportView::retry()
{
    // The token is part of the load key, so raising it forces a new load for an unchanged
    // installation: the key goes from installation 9 with token 0 to 9 with token 1.
    ++m_retryToken;
    refresh();
}

void GitHubImportView::kickOffInitialRefresh()
{
    auto* store = m_environment.gitHubAccountStore;
    if (m_didKickOffInitialRefresh || !store)
        return;
    // Set before the checks below, so the decision is made once for the view, even when it is not
    // to load.
    m_didKickOffInitialRefresh = true;
    if (store->account.value() || store->isConnecting.value())
        return;
    // The handle belongs to the view, so the load is stopped with it. The store and the client are
    // captured as plain pointers and must outlive the task.
    m_initialRefresh = std::make_unique<TaskHandle>(this, [store, client = m_environment.client](std::stop_token stop) {
        return store->load(*client, std::move(stop));
    });
}

void GitHubImportView::addOrganization()
{
    if (auto* store = m_environment.gitHubAccountStore)
        detach(store->installApp(*m_environment.client), m_logger);
}

void GitHubImportView::refresh()
{
    auto* store = m_environment.gitHubAccountStore;
    if (!store) {
        show(Shown::waitingForStore);
        return;
    }
    // Comes before the account is looked at, so that alerts open and close over the connection
    // card as well.
    refreshAlerts();
    const auto& account = store->account.value();
    if (!account) {
        const bool connecting = store->isConnecting.value();
        m_connect->setText(connecting ? QStringLiteral("Waiting for browser…") : QStringLiteral("Connect GitHub"));
        m_connect->setAccessibleName(m_connect->text());
        m_connect->setEnabled(!connecting);
        const auto error = store->errorDescription();
        m_cardError->setVisible(error.has_value());
        m_cardError->setText(QString::fromStdString(error.value_or(std::string())));
        show(Shown::connectionCard);
        return;
    }
    refreshOrganisationMenu(*account);
    // Without an account this point isn't reached, so repositories are requested only once one is
    // linked.
    restartLoadIfNeeded(*account);
    refreshBrowser(*account);
}

void GitHubImportView::refreshOrganisationMenu(const GitHubAccount& account)
{
    auto* store = m_environment.gitHubAccountStore;
    const auto effective = effectiveInstallationID(account);
    const Theme theme(palette());
    const auto current = std::find_if(account.installations.begin(), account.installations.end(),
        [&](const GitHubInstallation& i) { return effective && i.id == *effective; });
    if (current != account.installations.end()) {
        m_organisations->setText(QString::fromStdString(current->accountLogin));
        m_organisations->setIcon(symbolIcon(installationSymbol(current->accountType), theme.color(Theme::Role::Text)));
    } else {
        m_organisations->setText(QStringLiteral("Account"));
        m_organisations->setIcon(symbolIcon(QStringLiteral("person.crop.circle"), theme.color(Theme::Role::Text)));
    }
    m_organisations->setAccessibleName(m_organisations->text());
    QMenu* menu = m_organisations->menu();
    menu->clear();
    // Clearing the menu removes its actions but not the action groups, which are children of the
    // menu too. Without this, each refresh would leave one more behind.
    qDeleteAll(menu->findChildren<QActionGroup*>());
    auto* choices = new QActionGroup(menu);
    choices->setExclusive(true);
    for (const auto& installation : account.installations) {
        QAction* choice = menu->addAction(symbolIcon(installationSymbol(installation.accountType), theme.color(Theme::Role::Text)),
            QString::fromStdString(installation.accountLogin));
        choice->setCheckable(true);
        choice->setChecked(effective && installation.id == *effective);
        choice->setActionGroup(choices);
        // The identifier is captured by value, because the account this loop runs over can be
        // replaced while the menu entry lives on.
        connect(choice, &QAction::triggered, this, [this, id = installation.id] { selectInstallation(id); });
    }
    if (!account.installations.empty())
        menu->addSeparator();
    QAction* add = menu->addAction(symbolIcon(QStringLiteral("plus"), theme.color(Theme::Role::Text)), QStringLiteral("Add Organization…"));
    add->setObjectName(QStringLiteral("add-organization"));
    add->setEnabled(!store->isConnecting.value());
    connect(add, &QAction::triggered, this, [this] { addOrganization(); });
}

void GitHubImportView::restartLoadIfNeeded(const GitHubAccount& account)
{
    const LoadKey key { effectiveInstallationID(account), m_retryToken };
    // Refresh runs on every change, down to each letter typed in the search field. The comparison
    // keeps those calls from starting the load over.
    if (m_loadKey == key)
        return;
    // Recorded before the task is made, so that a refresh during the load finds the key equal and
    // lets it run on.
    m_loadKey = key;
    // Replacing the task stops the one before: its answer is no longer wanted.
    m_load = std::make_unique<TaskHandle>(this, [self = QPointer(this), id = key.installationID](std::stop_token stop) {
        return loadRepos(self, id, std::move(stop));
    });
}

Task<> GitHubImportView::loadRepos(QPointer<GitHubImportView> self, std::optional<std::int64_t> installationID, std::stop_token stop)
{
    // A static coroutine with a weak pointer: the view can be destroyed while the request is under
    // way, so self is tested again after the wait. Without an installation the old list stays in
    // m_repos, but refreshBrowser tests for the installation first and doesn't show it.
    if (!self || !installationID)
        co_return;
    // Emptied before the request, so that the repositories of one organization don't stand under
    // the name of another; refreshBrowser also shows progress only while the list is empty.
    self->m_repos.clear();
    self->m_loadingState = LoadingState::loading;
    self->m_loadError = nullptr;
    VorlixClient::Session* session = self->m_environment.client ? self->m_environment.client->session() : nullptr;
    std::vector<GitHubRepository> loaded;
    std::exception_ptr failure;
    try {
        // Thrown inside the try so that a missing session takes the same way as a failed request
        // and ends in the placeholder with Try Again.
        if (!session)
            throw GenericError("Not signed in");
        // The stop token is passed as a copy, since it is asked again below.
        loaded = co_await session->gitHubRepositories(*installationID, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded load leaves no trace, its answer or its failure.
    if (!self || stop.stop_requested() || (failure && isCancellation(failure)))
        co_return;
    if (failure) {
        self->m_loadError = failure;
        self->m_repos.clear();
        if (isUnexpectedError(failure))
            CrashReporter::captureError(failure, { { "screen", std::string("github-import") }, { "operation", std::string("load-repos") },
                                                     { "installationID", *installationID }, { "errorDescription", displayDescription(failure) } });
    } else {
        // Newest first. The sort is stable, so repositories with equal times keep the order they
        // arrived in.
        std::stable_sort(loaded.begin(), loaded.end(), [](const GitHubRepository& a, const GitHubRepository& b) { return a.updatedAt > b.updatedAt; });
        self->m_repos = std::move(loaded);
    }
    // Loaded means finished, with or without success; m_loadError tells the two apart. Both are
    // set before the refresh that reads them.
    self->m_loadingState = LoadingState::loaded;
    self->refresh();
}

void GitHubImportView::refreshBrowser(const GitHubAccount& account)
{
    const auto effective = effectiveInstallationID(account);
    // These pointers point into m_repos, which must not change before the tiles are built. Each
    // tile takes a copy of its repository.
    const auto shown = filtered(m_repos, m_filter);
    std::vector<RepoTile> tiles;
    tiles.reserve(shown.size());
    const auto& controller = m_environment.agentProjectController;
    for (const GitHubRepository* found : shown) {
        const GitHubRepository& repo = *found;
        RepoTile tile { repo };
        // With no import running the optional is empty and equals no identifier, so every tile
        // shows as idle.
        tile.isImporting = m_importingRepoID == repo.id;
        tile.isAnyImportInFlight = m_importingRepoID.has_value();
        // Looked up by full name and installation together, so a project imported through one
        // installation doesn't mark the same repository under another.
        tile.isAlreadyImported = effective && controller && controller->projectList().projectID(repo.fullName, *effective).has_value();
        tiles.push_back(std::move(tile));
    }
    m_tiles->setTiles(std::move(tiles));

    const auto placeholder = [this](const QString& title, const QString& description, const QString& action) {
        m_placeholderTitle->setText(title);
        m_placeholderTitle->setAccessibleName(title);
        m_placeholderDescription->setText(description);
        // An empty action hides the button, for the cases where neither a retry nor a new
        // organization would help.
        m_placeholderAction->setVisible(!action.isEmpty());
        m_placeholderAction->setText(action);
        show(Shown::placeholder);
    };
    auto* store = m_environment.gitHubAccountStore;
    // Undoes the disabling in the first branch, which would otherwise carry over to a later Try
    // Again.
    m_placeholderAction->setEnabled(true);
    // The order of the cases matters. The installation comes first, because m_repos may still hold
    // an earlier list. The last two cases split an empty grid by its cause: 12 repositories and a
    // filter that matches none give No Results, while 0 repositories give No Repositories.
    if (!effective) {
        placeholder(QStringLiteral("No GitHub Organizations"), QStringLiteral("Add an organization to choose a repository to import."),
            QStringLiteral("Add Organization"));
        m_placeholderAction->setEnabled(!store->isConnecting.value());
    } else if (m_loadingState == LoadingState::loading && m_repos.empty()) {
        show(Shown::progress);
    } else if (m_loadError && m_repos.empty()) {
        placeholder(QStringLiteral("Couldn't load repositories"), QString::fromStdString(displayDescription(m_loadError)), QStringLiteral("Try Again"));
    } else if (!m_repos.empty() && !shown.empty()) {
        show(Shown::grid);
    } else if (!m_repos.empty()) {
        placeholder(QStringLiteral("No Results for \u201C") + QString::fromStdString(m_filter) + QStringLiteral("\u201D"),
            QStringLiteral("Check the spelling or try a new search."), {});
    } else {
        placeholder(QStringLiteral("No Repositories"),
            QStringLiteral("If a repo you expect isn't showing, add it on GitHub \u2192 Settings \u2192 Integrations \u2192 Vorlix \u2192 Repository access."), {});
    }
}

void GitHubImportView::refreshAlerts()
{
    auto* store = m_environment.gitHubAccountStore;
    const auto install = store ? store->installErrorDescription() : std::nullopt;
    // The error is the source and the alert follows it: when the store drops the error by another
    // route, such as a new attempt, the alert closes without the user.
    if (!install && m_installAlert)
        m_installAlert->close();
    if (install && !m_installAlert) {
        m_installAlert = GitHubSettingsView::openInstallErrorAlert(this, store, *install);
    }
    if (!m_importError && m_importAlert)
        m_importAlert->close();
    // Opened only when none is up, since refresh can run many times while the same error stands
    // and would stack up alerts.
    if (m_importError && !m_importAlert) {
        auto* box = makeAlert(this,
            AlertContent { .objectName = QStringLiteral("import-failed"),
                .icon = QMessageBox::Warning,
                .windowTitle = QStringLiteral("Import Failed"),
                .text = QStringLiteral("Import Failed"),
                .informativeText = QString::fromStdString(displayDescription(m_importError)),
                .buttons = { { QStringLiteral("OK"), QMessageBox::RejectRole } },
                .escapeButton = 0,
                .modality = Qt::WindowModal,
                .lifetime = AlertContent::Lifetime::deletedOnClose })
                        .box;
        connect(box, &QMessageBox::finished, this, [this] {
            // The error must go before the refresh: were it still set once the box is gone,
            // refreshAlerts would open the alert again.
            m_importError = nullptr;
            refresh();
        });
        m_importAlert = box;
        // Returns at once instead of waiting for the user, so refresh can finish; the answer
        // arrives in the handler above.
        box->open();
    }
}

void GitHubImportView::activate(const GitHubRepository& chosen, std::int64_t installationID)
{
    // A copy: the refresh below replaces the tiles a caller's reference may point into.
    const GitHubRepository repo = chosen;
    const auto& controller = m_environment.agentProjectController;
    if (!controller)
        return;
    // Asked before the test for a running import, so a repository that already has a project can
    // be opened while another is being imported.
    if (const auto existing = controller->projectList().projectID(repo.fullName, installationID)) {
        m_environment.openProjectWindow(OpenProject::existing(ProjectReference(*existing)));
        if (m_environment.dismissWindow)
            m_environment.dismissWindow();
        return;
    }
    // One import at a time: a second click, on this tile or another, does nothing until
    // m_importingRepoID is cleared at the end of the import.
    if (m_importingRepoID)
        return;
    // Set before the refresh, which reads it to mark this tile as importing and the others as held
    // up by it.
    m_importingRepoID = repo.id;
    refresh();
    // Runs to its end even when the window closes meanwhile.
    detach(importRepo(QPointer(this), m_environment, repo, installationID), m_logger);
}

Task<> GitHubImportView::importRepo(QPointer<GitHubImportView> self, Environment environment, GitHubRepository repo, std::int64_t installationID)
{
    // The identifier is made here and not taken from the import's result, so the window below
    // opens the very project that was asked for. The environment and the repository are taken by
    // value to live in the coroutine after the view and the caller are gone.
    const AgentProjectID projectID(UUID::random().lowercased());
    std::exception_ptr failure;
    try {
        co_await environment.agentProjectController->importGitHubProject(projectID, repo.name, repo.cloneURL, repo.fullName, installationID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isUnexpectedError(failure))
            CrashReporter::captureError(failure, { { "screen", std::string("github-import") }, { "operation", std::string("import-repo") },
                                                     { "installationID", installationID }, { "repoSlug", repo.fullName },
                                                     { "errorDescription", displayDescription(failure) } });
        // With the view gone there is nowhere to show the failure, so the alert is left out; an
        // unexpected one has still been reported above.
        if (self) {
            self->m_importError = failure;
            // Cleared before the refresh, so that the tiles accept clicks again when the alert for
            // the error is dismissed.
            self->m_importingRepoID.reset();
            self->refresh();
        }
        co_return;
    }
    // Uses the copied environment rather than self, so the project's window opens even if this
    // view was closed during the import.
    environment.openProjectWindow(OpenProject::existing(ProjectReference(projectID)));
    if (environment.dismissWindow)
        environment.dismissWindow();
    // Tested only now, since dismissing the window may have destroyed the view.
    if (self) {
        self->m_importingRepoID.reset();
        self->refresh();
    }
}

} // namespace vorlix
