/*
 * Walks the user through creating an app by hand on the App Store Connect site, then asks the
 * session to connect the project to it. The constructor builds the widgets once; after that the
 * opened flag, the connecting flag and the error message hold the changing state, and refresh()
 * copies them into the widgets. Connect goes through connectTapped(), which raises the connecting
 * flag and detaches connectProject(), a static coroutine working on its own copies and a guarded
 * pointer to the sheet. When the request ends, the coroutine updates the sheet if it still exists
 * and then awaits the opener's completion.
 */
#include "App/Distribution/ConnectNewAppView.h"

#include "App/Deploy/AppStoreConnectSite.h"
#include "App/Deploy/DeployViewParts.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Service/Session/Session.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "UIShared/Controls/CopyButton.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int blockSpacing = 24;
constexpr int stepSpacing = 12;
constexpr int entrySpacing = 16;

QLabel* guideText(const QString& text, QWidget* parent)
{
    return DeployViewParts::text(text, Theme::Role::SecondaryText, parent);
}

// The value in monospace on a faint rounded box.
QLabel* valueBox(const QString& value, QWidget* parent)
{
    auto* box = new QLabel(value, parent);
    // The style sheet below selects by this name, so the two must change together.
    box->setObjectName(QStringLiteral("value-box"));
    // The project name is free text. QLabel's default format would render a name containing
    // something like <b> as markup instead of showing it literally.
    box->setTextFormat(Qt::PlainText);
    // Selection is the way to copy the bundle ID, whose box gets no copy button.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    box->setFont(mono);
    QColor fill = Theme::current().color(Theme::Role::SecondaryText);
    fill.setAlphaF(0.1);
    // HexArgb keeps the alpha set above; the default colour name leaves it out and the box would
    // be opaque. The colour is read once, when the box is made.
    box->setStyleSheet(
        QStringLiteral("QLabel#value-box { background: %1; border-radius: 8px; padding: 8px 12px; }").arg(fill.name(QColor::HexArgb)));
    return box;
}

} // namespace

ConnectNewAppView::ConnectNewAppView(Environment environment, ProjectReference projectRef, std::string projectName, DeployApp deployApp,
    SupportedPlatforms supportedPlatforms, Completion completion, QWidget* parent)
    : QDialog(parent)
    , m_environment(std::move(environment))
    , m_projectRef(std::move(projectRef))
    , m_projectName(std::move(projectName))
    , m_deployApp(std::move(deployApp))
    , m_supportedPlatforms(supportedPlatforms)
    , m_completion(std::move(completion))
{
    setObjectName(QStringLiteral("connect-new-app"));
    setWindowTitle(QStringLiteral("Connect App"));
    setAccessibleName(QStringLiteral("Connect App"));
    resize(sheetSize);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DeployViewParts::headline(QStringLiteral("Connect App"), this), 0, Qt::AlignHCenter);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent: the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(blockSpacing);

    // Sits at the top of the scrolled column and stays hidden until refresh() finds an error
    // message.
    m_errorLabel = DeployViewParts::text({}, Theme::Role::Failure, content);
    m_errorLabel->setObjectName(QStringLiteral("connect-error"));
    column->addWidget(m_errorLabel);

    auto* step1 = new QVBoxLayout;
    step1->setSpacing(stepSpacing);
    auto* step1Title = new QHBoxLayout;
    step1Title->addWidget(DeployViewParts::headline(QStringLiteral("Step 1: Open App Store Connect"), content));
    m_openedMark = DeployViewParts::symbol(QStringLiteral("checkmark.circle.fill"), 16, Theme::Role::Success, content);
    step1Title->addWidget(m_openedMark);
    step1Title->addStretch(1);
    step1->addLayout(step1Title);
    step1->addWidget(
        guideText(QStringLiteral("First, create a new app in App Store Connect. Tap the link below to open the Apps page."), content));
    m_open = new QPushButton(QStringLiteral("Open App Store Connect"), content);
    m_open->setAccessibleName(QStringLiteral("Open App Store Connect"));
    connect(m_open, &QPushButton::clicked, this, [this] { openAppStoreConnect(); });
    step1->addWidget(m_open, 0, Qt::AlignLeading);
    // The sentence is split around the plus symbol, so the spaces at the ends of the two text
    // pieces separate the words from the icon.
    auto* plusLine = new QHBoxLayout;
    plusLine->setSpacing(Theme::tight);
    plusLine->addWidget(guideText(QStringLiteral("Once signed in, tap the "), content));
    plusLine->addWidget(DeployViewParts::symbol(QStringLiteral("plus.circle.fill"), 14, Theme::Role::Blue, content));
    plusLine->addWidget(guideText(QStringLiteral(" plus button to add a New App."), content));
    plusLine->addStretch(1);
    step1->addLayout(plusLine);
    column->addLayout(step1);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* step2 = new QVBoxLayout;
    step2->setSpacing(stepSpacing);
    step2->addWidget(DeployViewParts::headline(QStringLiteral("Step 2: Fill in App Details"), content));
    step2->addWidget(guideText(QStringLiteral("Fill in these values for each field:"), content));
    auto* entries = new QVBoxLayout;
    entries->setSpacing(entrySpacing);
    m_platforms = guideText(QStringLiteral("• Platforms: Check ") + platformsText(m_supportedPlatforms), content);
    m_platforms->setObjectName(QStringLiteral("platforms-line"));
    entries->addWidget(m_platforms);
    // A value with its box, and a copy button beside it when it is to be pasted.
    const auto valueEntry = [&](const QString& text, const QString& value, int gap, bool copyable) {
        auto* entry = new QVBoxLayout;
        entry->setSpacing(gap);
        entry->addWidget(guideText(text, content));
        auto* row = new QHBoxLayout;
        auto* box = valueBox(value, content);
        // Boxes and copy buttons are appended as the entries are made, so the order of the
        // valueEntry calls below is the order that valueBoxes() and copyButtons() return.
        m_valueBoxes << box;
        row->addWidget(box);
        if (copyable) {
            auto* copy = new CopyButton(value, std::nullopt, Qt::AlignLeading, content);
            copy->setFont(Theme::current().font(Theme::TypeSize::Caption));
            m_copyButtons << copy;
            row->addWidget(copy);
        }
        row->addStretch(1);
        entry->addLayout(row);
        entries->addLayout(entry);
    };
    const QString name = QString::fromStdString(m_projectName);
    const QString bundleID = QString::fromStdString(m_deployApp.bundleID);
    valueEntry(QStringLiteral("• Name: Paste this value. If you see \"The app name you entered is already being used.\", then you'll have "
                              "to choose a different name."),
        name, 8, true);
    entries->addWidget(guideText(QStringLiteral("• Primary Language: Choose your language"), content));
    // Not copyable, because the site's field is a choice rather than a text to paste. This is why
    // there are three value boxes but two copy buttons.
    valueEntry(QStringLiteral("• Bundle ID: Choose this value:"), bundleID, 4, false);
    // The SKU is the bundle identifier too.
    valueEntry(QStringLiteral("• SKU: Paste this value:"), bundleID, 8, true);
    entries->addWidget(guideText(QStringLiteral("• User Access: Choose Full Access"), content));
    entries->addWidget(guideText(QStringLiteral("• Tap Create, then come back here and tap Connect"), content));
    step2->addLayout(entries);
    column->addLayout(step2);
    // Takes up spare height, so the steps stay together at the top when the sheet is taller than
    // its content.
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* toolbar = new QHBoxLayout;
    // Closing the sheet does not stop a connect that is under way; the detached coroutine carries
    // on and still runs the completion.
    toolbar->addWidget(new CancelButton([this] { reject(); }, this));
    toolbar->addStretch(1);
    m_connect = new QPushButton(QStringLiteral("Connect"), this);
    m_connect->setDefault(true);
    connect(m_connect, &QPushButton::clicked, this, [this] { connectTapped(); });
    toolbar->addWidget(m_connect);
    layout->addLayout(toolbar);
    // Brings the widgets into line with the initial state: no error, no checkmark, and Connect
    // enabled.
    refresh();
}

ConnectNewAppView::~ConnectNewAppView() = default;

// iPhone, iPad and watchOS share the single entry "iOS", so it appears once however many of them
// are set. For example, iPad with macOS gives "iOS and macOS", and watchOS alone gives "iOS".
QString ConnectNewAppView::platformsText(const SupportedPlatforms& platforms)
{
    QStringList names;
    if (platforms.iPhone || platforms.iPad || platforms.watchOS)
        names << QStringLiteral("iOS");
    if (platforms.macOS)
        names << QStringLiteral("macOS");
    return names.isEmpty() ? QStringLiteral("iOS") : names.join(QStringLiteral(" and "));
}

// The one place where state reaches the widgets after construction. Call it after changing
// m_errorMessage, m_hasOpenedAppStoreConnect or m_isConnecting, or the sheet keeps showing the old
// state.
void ConnectNewAppView::refresh()
{
    m_errorLabel->setText(m_errorMessage ? QString::fromStdString(*m_errorMessage) : QString());
    m_errorLabel->setVisible(m_errorMessage.has_value());
    m_openedMark->setVisible(m_hasOpenedAppStoreConnect);
    m_connect->setText(m_isConnecting ? QStringLiteral("Connecting…") : QStringLiteral("Connect"));
    // Follows the visible text, so a screen reader also hears the change to "Connecting…".
    m_connect->setAccessibleName(m_connect->text());
    m_connect->setEnabled(!m_isConnecting);
}

void ConnectNewAppView::openAppStoreConnect()
{
    const QUrl url = AppStoreConnectSite::page(QStringLiteral("/apps"));
    // An unusable address leaves step 1 without its checkmark.
    if (!url.isValid() || url.host().isEmpty())
        return;
    if (m_environment.openURL)
        m_environment.openURL(url);
    m_hasOpenedAppStoreConnect = true;
    refresh();
}

void ConnectNewAppView::connectTapped()
{
    // The disabled button already blocks a second click, but this method is public, so the flag is
    // checked here too. Without a session the call does nothing.
    if (m_isConnecting || !m_environment.session)
        return;
    // Set before the coroutine starts, because the coroutine clears the flag when it ends. Setting
    // it afterwards could leave Connect disabled if the request finished at once. An error from
    // the previous attempt goes away at the same time.
    m_isConnecting = true;
    m_errorMessage.reset();
    refresh();
    // Not bound to the sheet: on success it closes first, and the completion runs after.
    detach(connectProject(QPointer(this), m_environment.session, m_projectRef, m_completion), m_logger);
}

// Static, with its parameters taken by value, so nothing here depends on the sheet surviving the
// request. The session is a plain pointer and must outlive the call.
Task<> ConnectNewAppView::connectProject(
    QPointer<ConnectNewAppView> self, VorlixClient::Session* session, ProjectReference projectRef, Completion completion)
{
    // The exception is stored because co_await is not allowed inside a catch block, and the
    // completion still has to be awaited after a failure.
    std::exception_ptr failure;
    try {
        co_await session->connectDeployProject(projectRef);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sheet may have been destroyed during the wait, in which case the pointer is null and
    // only the completion is left to do.
    if (self) {
        if (!failure) {
            // A cancelled request takes neither branch: the sheet stays open and shows no error.
            self->accept();
        } else if (!isCancellation(failure)) {
            self->m_errorMessage
                = "Failed to connect project. Make sure you have followed all of the steps and try again. " + displayDescription(failure);
        }
        // Cleared after success, failure and cancellation alike, so Connect can be used again if
        // the sheet is still there.
        self->m_isConnecting = false;
        self->refresh();
    }
    // Outside the check on self, so the opener hears of the attempt even when the sheet has gone.
    if (completion)
        co_await completion();
}

} // namespace vorlix
