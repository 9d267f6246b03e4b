#include "App/Home/HomeWindowContent.h"

#include "App/Menus/MenuCommands.h"
#include "App/SignIn/SessionPlaceholders.h"
#include "App/SignIn/SessionRestoreView.h"
#include "App/SignIn/WelcomeScreen.h"
#include "UIShared/Geometry/WindowPlacement.h"
#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>

namespace vorlix {

namespace {

constexpr QSize homeDefaultSize(960, 640);

} // namespace

HomeWindowContent::HomeWindowContent(VorlixClient& client, std::shared_ptr<WebAuthenticationSession::Presenter> signInPresenter,
    const Observable<bool>& storedSessionRead, std::optional<HomeView::Environment> home, SystemColorSchemeMonitor* colorScheme, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_signInPresenter(std::move(signInPresenter))
    , m_storedSessionRead(storedSessionRead)
    , m_home(std::move(home))
    , m_colorScheme(colorScheme ? colorScheme : &SystemColorSchemeMonitor::shared())
{
    m_schemeWatch = m_colorScheme->schemeChanges().observe([this](SystemColorSchemeMonitor::Scheme) { applyColorScheme(); });
    m_readWatch = storedSessionRead.observe([this](bool) { update(); });
    m_sessionWatch = client.sessionChanges().observe([this](VorlixClient::Session*) { update(); });
    m_storedWatch = client.sessionPersistorChanges().observe([this](std::uint64_t) { update(); });
    update();
}

HomeWindowContent::~HomeWindowContent() = default;

void HomeWindowContent::update()
{
    if (!m_storedSessionRead.value())
        showMode(Mode::waitingForRead);
    else
        showMode(m_client.needsSignIn() ? Mode::signIn : Mode::restore);
}

void HomeWindowContent::showMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    std::unique_ptr<QWidget> next;
    switch (mode) {
    case Mode::waitingForRead:
        next = SessionPlaceholders::largeProgress();
        break;
    case Mode::signIn:
        next = std::make_unique<WelcomeScreen>(m_client, m_signInPresenter);
        break;
    case Mode::restore:
        if (m_home)
            next = std::make_unique<HomeView>(*m_home);
        else
            next = std::make_unique<SessionRestoreView>(m_client, [] { return SessionPlaceholders::largeProgress(); });
        break;
    }
    QWidget* made = next.release();
    SessionPlaceholders::replaceChild(this, m_shown, made);
    m_shown = made;
    applyColorScheme();

    // The window takes the sign-in screen's size, and while it shows cannot be minimised or
    // closed (where the window manager follows the hints).
    const bool signingIn = mode == Mode::signIn;
    if (isWindow()) {
        const bool wasVisible = isVisible();
        Qt::WindowFlags flags = Qt::Window;
        if (signingIn)
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (windowFlags() != flags) {
            setWindowFlags(flags);
            if (wasVisible)
                show();
        }
    }
    // The sign-in card is all the window shows: no menu bar above it.
    setProperty(MenuCommands::withoutMenuBarProperty, signingIn);
    if (signingIn) {
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        setFixedSize(WelcomeScreen::width, WelcomeScreen::height);
    } else {
        // Read before the new bounds move it: a window leaving the sign-in screen's size opens
        // at the home view's own.
        const QSize before = size();
        const QRect frame = frameGeometry();
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // The window is never smaller than what it shows needs, the menu bar included: with
        // the sidebar, its column and the list's; without it, the list's alone. Below that the
        // content would be cut off at the window's edge.
        setMinimumSize(0, 0);
        layout()->setSizeConstraint(QLayout::SetMinimumSize);
        layout()->activate();
        const QSize least = minimumSize();
        if (before.width() < least.width() || before.height() < least.height() || before == QSize(WelcomeScreen::width, WelcomeScreen::height)) {
            const QSize target = homeDefaultSize.expandedTo(least);
            resize(target);
            // A shown window grows around its middle, as far as its screen's free area allows,
            // rather than out of its top-left corner towards the screen's edge.
            if (isVisible()) {
                const QSize grown = target + (frame.size() - before);
                const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
                const QPoint topLeft = frame.topLeft() + QPoint((frame.width() - grown.width()) / 2, (frame.height() - grown.height()) / 2);
                move(screen ? placedWithin(screen->availableGeometry(), topLeft, grown) : topLeft);
            }
        }
    }
}

void HomeWindowContent::applyColorScheme()
{
    using Scheme = SystemColorSchemeMonitor::Scheme;
    // Always an explicit scheme: the sign-in screen is dark whatever the desktop's.
    const Scheme scheme = m_mode == Mode::signIn ? Scheme::dark : m_colorScheme->scheme();
    QPalette palette = QApplication::palette();
    if (scheme == Scheme::dark) {
        palette = Theme::darkPalette(palette);
    } else if (Theme(palette).isDark()) {
        palette = QApplication::style()->standardPalette();
    }
    const bool changed = scheme != m_appliedScheme || this->palette() != palette;
    m_appliedScheme = scheme;
    if (!changed)
        return;
    setPalette(palette);
    setAutoFillBackground(true);
    QWidget::update();
}

void HomeWindowContent::mousePressEvent(QMouseEvent* event)
{
    // What the sign-in screen leaves unhandled is its background: dragging it moves the window.
    if (m_mode == Mode::signIn && event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace vorlix
