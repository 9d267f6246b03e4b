#include "App/Settings/Extensions/BrowseRegistrySheet.h"

#include "App/Settings/Extensions/AddCustomServerSheet.h"
#include "App/Settings/Extensions/ExtensionErrorText.h"
#include "App/Settings/Extensions/ExtensionsWidgets.h"
#include "App/Settings/Extensions/MCPIconView.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Service/MCP/FeaturedServers.h"
#include "Service/MCP/MCPDownload.h"
#include "Service/MCP/MCPIconLoader.h"
#include "Service/MCP/MCPOAuthClient.h"
#include "Service/MCP/MCPRegistryClient.h"
#include "Service/Session/Session.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlix {

namespace {

const Logger& sheetLogger()
{
    static const Logger instance("app.vorlix.vorlix", "BrowseRegistrySheet");
    return instance;
}

} // namespace

struct BrowseRegistrySheet::Callbacks {
    std::function<void()> onInstalled;
    std::function<void(std::string)> onError;
};

BrowseEntryRow::BrowseEntryRow(MCPRegistryEntry entry, MCPIconLoader& icons, std::function<void()> onInstall,
    std::function<void(const QUrl&)> onMoreInformation, QWidget* parent)
    : QWidget(parent)
    , m_entry(std::move(entry))
{
    setObjectName(QString::fromStdString("entry-" + m_entry.registryName));
    const Theme theme(palette());
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(Theme::standard);
    m_icon = new MCPIconView(m_entry, 32, icons, this);
    layout->addWidget(m_icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QHBoxLayout;
    title->setSpacing(Theme::compact);
    m_name = new QLabel(QString::fromStdString(m_entry.displayName()), this);
    // Registry texts come from anyone who publishes a server: shown as they are, never as markup.
    m_name->setTextFormat(Qt::PlainText);
    QFont medium = m_name->font();
    medium.setWeight(QFont::Medium);
    m_name->setFont(medium);
    title->addWidget(m_name);
    if (FeaturedServers::isFeatured(m_entry.registryName)) {
        m_star = new QLabel(this);
        m_star->setObjectName(QStringLiteral("featured-star"));
        m_star->setAccessibleName(QStringLiteral("Featured"));
        m_star->setPixmap(symbolPixmap(QStringLiteral("star.fill"), 10, QColor(Qt::yellow).darker(110), devicePixelRatioF()));
        title->addWidget(m_star);
    }
    title->addStretch(1);
    texts->addLayout(title);
    if (!m_entry.description.empty()) {
        m_description = secondaryPlainLabel(QString::fromStdString(m_entry.description), this);
        m_description->setWordWrap(true);
        m_description->setFont(theme.font(Theme::TypeSize::Callout));
        // Two lines at most.
        m_description->setMaximumHeight(QFontMetrics(m_description->font()).lineSpacing() * 2 + 2);
        texts->addWidget(m_description);
    }
    layout->addLayout(texts, 1);

    m_info = new QToolButton(this);
    m_info->setObjectName(QStringLiteral("more-information"));
    m_info->setAccessibleName(QStringLiteral("More information"));
    m_info->setToolTip(QStringLiteral("More information"));
    m_info->setAutoRaise(true);
    m_info->setIcon(symbolIcon(QStringLiteral("info.circle"), theme.color(Theme::Role::SecondaryText)));
    connect(m_info, &QToolButton::clicked, this, [this, onMoreInformation] {
        // The address comes from the registry: only a web page is opened.
        const QUrl url = m_entry.linkURL();
        if (onMoreInformation && MCPDownload::isHTTPURL(url))
            onMoreInformation(url);
    });
    layout->addWidget(m_info);

    m_install = new QPushButton(QStringLiteral("Install"), this);
    m_install->setObjectName(QStringLiteral("install"));
    // As wide as its widest label in every state.
    QPushButton widest(QStringLiteral("Installed"));
    m_install->setFixedWidth(widest.sizeHint().width());
    m_progress = new QProgressBar(m_install);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(m_install->width() / 2, 6);
    m_progress->hide();
    connect(m_install, &QPushButton::clicked, this, [onInstall] {
        if (onInstall)
            onInstall();
    });
    layout->addWidget(m_install);
}

void BrowseEntryRow::setState(bool isInstalled, bool isPending, bool isInstallDisabled)
{
    m_install->setText(isPending ? QString() : isInstalled ? QStringLiteral("Installed") : QStringLiteral("Install"));
    m_install->setAccessibleName(isInstalled ? QStringLiteral("Installed") : QStringLiteral("Install"));
    m_install->setEnabled(!isInstalled && !isInstallDisabled);
    m_progress->setVisible(isPending);
    m_progress->move((m_install->width() - m_progress->width()) / 2, (m_install->sizeHint().height() - m_progress->height()) / 2);
}

BrowseRegistrySheet::BrowseRegistrySheet(std::set<std::string> installedSlugs, std::function<void()> onInstalled,
    std::function<void(std::string)> onError, Environment environment, QWidget* parent)
    : QDialog(parent)
    , m_installedSlugs(std::move(installedSlugs))
    , m_callbacks(std::make_shared<Callbacks>(Callbacks { std::move(onInstalled), std::move(onError) }))
    , m_environment(std::move(environment))
{
    if (!m_environment.registry)
        m_environment.registry = &MCPRegistryClient::shared();
    if (!m_environment.icons)
        m_environment.icons = &MCPIconLoader::shared();
    setObjectName(QStringLiteral("browse-registry-sheet"));
    setWindowTitle(QStringLiteral("Add MCP Server"));
    auto* layout = new QVBoxLayout(this);

    auto* toolbar = new QHBoxLayout;
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setShortcut(QKeySequence(Qt::Key_Escape));
    m_done->setAutoDefault(false);
    toolbar->addWidget(m_done);
    m_search = new QLineEdit(this);
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    toolbar->addWidget(m_search, 1);
    m_addCustom = new QPushButton(QString::fromUtf8("Add Custom Server…"), this);
    m_addCustom->setAutoDefault(false);
    toolbar->addWidget(m_addCustom);
    layout->addLayout(toolbar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setSpacing(Theme::tight);
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);
    QScrollBar* bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value >= bar->maximum() - bar->pageStep())
            showMoreRows();
    });

    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_addCustom, &QPushButton::clicked, this, [this] { showCustomServerSheet(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildRows(); });
    rebuildRows();
}

BrowseRegistrySheet::~BrowseRegistrySheet() = default;

UserMCPServer BrowseRegistrySheet::server(const MCPRegistryEntry& entry)
{
    UserMCPServer server;
    server.slug = entry.slug();
    server.displayName = entry.displayName();
    server.transport = entry.transport;
    server.url = entry.url;
    server.registryName = entry.registryName;
    server.iconURL = entry.iconURL;
    server.websiteURL = entry.websiteURL;
    server.repositoryURL = entry.repositoryURL;
    server.addedAt = Clock::current().wallNow();
    return server;
}

BrowseEntryRow* BrowseRegistrySheet::row(const std::string& registryName) const
{
    for (BrowseEntryRow* row : m_rows) {
        if (row->entry().registryName == registryName)
            return row;
    }
    return nullptr;
}

void BrowseRegistrySheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_subscribed)
        subscribe();
}

void BrowseRegistrySheet::subscribe()
{
    m_subscribed = true;
    m_subscription
        = TaskHandle(this, [self = QPointer<BrowseRegistrySheet>(this), registry = m_environment.registry](std::stop_token stop) -> Task<> {
              auto stream = registry->entries();
              while (auto list = co_await stream.next(stop)) {
                  if (!self)
                      co_return;
                  self->setRegistryEntries(**list);
              }
          });
}

void BrowseRegistrySheet::setRegistryEntries(const std::vector<MCPRegistryEntry>& entries)
{
    m_entries.setRegistryEntries(entries);
    rebuildRows();
}

void BrowseRegistrySheet::rebuildRows()
{
    for (BrowseEntryRow* row : m_rows)
        delete row;
    m_rows.clear();
    m_filtered = m_entries.filteredEntries(m_search->text().toStdString());
    addRows();
}

// A broad search of the whole registry matches thousands of entries: rows are made a batch at a
// time, the next batch when the list is scrolled near its end, so a keystroke stays quick.
void BrowseRegistrySheet::addRows()
{
    const std::size_t end = std::min(m_filtered.size(), m_rows.size() + rowBatchSize);
    for (std::size_t index = m_rows.size(); index < end; ++index) {
        const MCPRegistryEntry& entry = m_filtered[index];
        auto* row = new BrowseEntryRow(
            entry, *m_environment.icons, [this, entry] { requestInstall(entry); }, m_environment.openURL, m_list);
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
        m_rows.push_back(row);
    }
    refreshStates();
}

void BrowseRegistrySheet::showMoreRows()
{
    if (m_rows.size() < m_filtered.size())
        addRows();
}

void BrowseRegistrySheet::refreshStates()
{
    for (BrowseEntryRow* row : m_rows) {
        const std::string slug = row->entry().slug();
        row->setState(m_installedSlugs.contains(slug), m_pendingInstallSlug == slug, m_pendingInstallSlug.has_value());
    }
    m_addCustom->setEnabled(!m_pendingInstallSlug);
}

void BrowseRegistrySheet::requestInstall(const MCPRegistryEntry& entry)
{
    if (entry.requiredHeaders.empty()) {
        install(server(entry));
        return;
    }
    APIKeyRequest request { UUID::random(), server(entry), entry.requiredHeaders };
    if (m_apiKeySheet)
        m_apiKeySheet->deleteLater();
    auto* sheet = new APIKeySheet(
        request,
        [self = QPointer<BrowseRegistrySheet>(this), request](APIKeySheet::Values values) {
            if (self)
                self->installWithHeaders(request, std::move(values));
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_apiKeySheet = sheet;
    sheet->open();
}

void BrowseRegistrySheet::showCustomServerSheet()
{
    if (m_pendingInstallSlug)
        return;
    if (m_customSheet)
        m_customSheet->deleteLater();
    auto* sheet = new AddCustomServerSheet(
        [self = QPointer<BrowseRegistrySheet>(this)](UserMCPServer server) {
            if (self)
                self->install(std::move(server));
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_customSheet = sheet;
    sheet->open();
}

VorlixClient::Session* BrowseRegistrySheet::session() const
{
    return m_environment.client ? m_environment.client->session() : nullptr;
}

void BrowseRegistrySheet::install(UserMCPServer server)
{
    VorlixClient::Session* current = session();
    if (!current || m_pendingInstallSlug)
        return;
    std::string slug = server.slug;
    startInstall(std::move(slug), beginInstall(current, std::move(server)));
}

void BrowseRegistrySheet::installWithHeaders(APIKeyRequest request, APIKeySheet::Values values)
{
    VorlixClient::Session* current = session();
    if (!current || m_pendingInstallSlug)
        return;
    std::string slug = request.server.slug;
    startInstall(std::move(slug), installWithValues(current, std::move(request.server), std::move(values)));
}

void BrowseRegistrySheet::startInstall(std::string slug, Task<> install)
{
    m_pendingInstallSlug = std::move(slug);
    refreshStates();
    detach(finishInstall(QPointer<BrowseRegistrySheet>(this), std::move(install), m_callbacks), sheetLogger());
}

Task<> BrowseRegistrySheet::beginInstall(VorlixClient::Session* session, UserMCPServer server)
{
    const MCPInstallBeginResult result = co_await session->beginMCPInstall(std::move(server));
    if (std::holds_alternative<MCPInstallBeginResult::StaticAuthRequired>(result.value))
        throw GenericError(std::string(staticAuthRequiredMessage));
    // The service finishes the installation itself once the provider calls it back.
    if (const auto* oauth = std::get_if<MCPInstallBeginResult::OAuth>(&result.value))
        co_await MCPOAuthClient::authorize(oauth->authorizationURL);
}

Task<> BrowseRegistrySheet::installWithValues(VorlixClient::Session* session, UserMCPServer server, APIKeySheet::Values values)
{
    static_cast<void>(co_await session->installMCPServerWithStaticAuth(std::move(server), std::move(values)));
}

// Not tied to the sheet: "Done" during an install still ends in the pane's reload or alert.
Task<> BrowseRegistrySheet::finishInstall(QPointer<BrowseRegistrySheet> self, Task<> install, std::shared_ptr<Callbacks> callbacks)
{
    const ExtensionStepOutcome outcome = co_await outcomeOf(std::move(install));
    if (outcome.succeeded && callbacks->onInstalled)
        callbacks->onInstalled();
    if (outcome.failure && callbacks->onError)
        callbacks->onError(*outcome.failure);
    if (self) {
        self->m_pendingInstallSlug.reset();
        self->refreshStates();
    }
}

} // namespace vorlix
