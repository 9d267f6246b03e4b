/*
 * Shows one host as a row of device symbol, name and a trailing button, and builds the views that
 * explain its protocol compatibility. Compatibility is worked out once in the constructor and
 * settles whether the button is a warning or plain information; hovering afterwards changes only
 * whether it is visible. A click builds the popover from the same stored name and result, so icon
 * and explanation agree.
 */
#include "App/Home/DiscoveredHostRow.h"

#include "UIShared/Controls/Popover.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"
#include "UIShared/Views/ContentUnavailableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr std::string_view appName = "Vorlix";
constexpr int popoverWidth = 300;

// Icon, visibility and popover text all ask this one question, so that they cannot disagree about
// a host.
bool rulesOutConnection(const ProtocolCompatibility& compatibility)
{
    return !compatibility.allowsConnection();
}

} // namespace

QString DiscoveredHostRow::deviceSymbol(std::optional<RelayHostDeviceType> deviceType)
{
    // A host that reports no device type is shown as an unknown one.
    const std::string_view symbol = symbolName(deviceType.value_or(RelayHostDeviceType::unknown));
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(symbol.data(), qsizetype(symbol.size()));
}

DiscoveredHostRow::DiscoveredHostRow(std::string name, std::optional<RelayHostDeviceType> deviceType, std::optional<std::int64_t> minProtocolVersion,
    std::optional<std::int64_t> maxProtocolVersion, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_compatibility(ProtocolCompatibility::check(minProtocolVersion, maxProtocolVersion))
{
    setObjectName(QStringLiteral("discovered-host-row"));
    setAttribute(Qt::WA_Hover);
    const Theme theme(palette());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(Theme::tight, 0, Theme::tight, 0);
    auto* symbol = new QLabel(this);
    // Hides the function of the same name for the rest of the constructor.
    const QString symbolName = deviceSymbol(deviceType);
    symbol->setObjectName(QStringLiteral("device-symbol"));
    symbol->setAccessibleName(symbolName);
    symbol->setPixmap(symbolIcon(symbolName, theme.color(Theme::Role::Text)).pixmap(16, 16));
    layout->addWidget(symbol);
    auto* label = new QLabel(this);
    // Names come from other machines through the relay: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(m_name));
    label->setObjectName(QStringLiteral("host-name"));
    layout->addWidget(label);
    // Takes the spare width, which keeps the button at the far end.
    layout->addStretch(1);
    m_button = new QToolButton(this);
    m_button->setAutoRaise(true);
    // Chosen once: other versions for the same host need a new row.
    if (rulesOutConnection(m_compatibility)) {
        m_button->setObjectName(QStringLiteral("host-warning"));
        m_button->setAccessibleName(QStringLiteral("exclamationmark.circle.fill"));
        m_button->setIcon(symbolIcon(QStringLiteral("exclamationmark.circle.fill"), QColor(Qt::red)));
    } else {
        m_button->setObjectName(QStringLiteral("host-info"));
        m_button->setAccessibleName(QStringLiteral("info.circle"));
        m_button->setIcon(symbolIcon(QStringLiteral("info.circle"), theme.color(Theme::Role::SecondaryText)));
    }
    connect(m_button, &QToolButton::clicked, this, [this] { showPopover(); });
    layout->addWidget(m_button);
    // Needs the finished button. The pointer is not yet over the row, so a warning starts visible
    // and an information button hidden.
    refreshButton();
}

QToolButton* DiscoveredHostRow::trailingButton() const
{
    // Asks whether the button would show within this row, which holds even before the row itself
    // is on screen; isVisible() would be false until then.
    return m_button->isVisibleTo(this) ? m_button : nullptr;
}

void DiscoveredHostRow::refreshButton()
{
    // A warning shows at all times. An information button shows only under the pointer, and only
    // if there is a version label to tell; otherwise it stays hidden.
    m_button->setVisible(rulesOutConnection(m_compatibility) || (m_isHovering && m_compatibility.versionLabel));
}

void DiscoveredHostRow::showPopover()
{
    if (m_popover)
        return;
    auto content = hostInfoPopover(m_name, m_compatibility);
    // Must be recorded before release() below empties the unique_ptr.
    m_popover = content.get();
    // From here on the popover's code owns the content, not this row.
    vorlix::showPopover(content.release(), m_button, PopoverEdge::below);
}

void DiscoveredHostRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_isHovering = true;
    refreshButton();
}

void DiscoveredHostRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_isHovering = false;
    refreshButton();
}

// Gives the reason when connecting is ruled out, otherwise a check mark with the version label.
// With neither, the widget is empty; the row does not show its button in that case.
std::unique_ptr<QWidget> hostInfoPopover(const std::string& hostName, const ProtocolCompatibility& compatibility)
{
    auto content = std::make_unique<QWidget>();
    content->setObjectName(QStringLiteral("host-info-popover"));
    content->setFixedWidth(popoverWidth);
    const Theme theme(content->palette());
    auto* layout = new QVBoxLayout(content.get());
    layout->setSpacing(8);
    // Plain text, because the message is made with the host's name. The label is returned so that
    // the caller can give it its object name.
    const auto addText = [&](QBoxLayout* into, const QString& text) {
        auto* label = new QLabel(content.get());
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setText(text);
        label->setFont(theme.font(Theme::TypeSize::Callout));
        // Changes a copy of the palette, so that only this label takes the secondary colour.
        QPalette secondary = label->palette();
        secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
        label->setPalette(secondary);
        into->addWidget(label, 1);
        return label;
    };
    if (rulesOutConnection(compatibility)) {
        if (const auto message = compatibility.message(hostName, appName))
            addText(layout, QString::fromStdString(*message))->setObjectName(QStringLiteral("host-info-message"));
    } else if (compatibility.versionLabel) {
        auto* row = new QHBoxLayout();
        row->setSpacing(4);
        auto* check = new QLabel(content.get());
        check->setObjectName(QStringLiteral("host-info-check"));
        check->setAccessibleName(QStringLiteral("checkmark.circle"));
        check->setPixmap(symbolIcon(QStringLiteral("checkmark.circle"), QColor(Qt::darkGreen)).pixmap(14, 14));
        row->addWidget(check);
        addText(row, QString::fromStdString(*compatibility.versionLabel))->setObjectName(QStringLiteral("host-info-version"));
        layout->addLayout(row);
    }
    return content;
}

// Does not test the compatibility itself: the caller decides that this view is due. A missing
// title falls back to "Incompatible Version", a missing message to empty text.
std::unique_ptr<QWidget> incompatibleHostView(const std::string& hostName, const ProtocolCompatibility& compatibility)
{
    const auto title = compatibility.title();
    const auto message = compatibility.message(hostName, appName);
    auto view = contentUnavailableView(title ? QString::fromStdString(*title) : QStringLiteral("Incompatible Version"),
        QStringLiteral("exclamationmark.triangle"), message ? QString::fromStdString(*message) : QString());
    view->setObjectName(QStringLiteral("incompatible-host"));
    return view;
}

} // namespace vorlix
