/*
 * Shows and edits a project's set of capabilities through a shared binding, in an inline list and
 * in a modal sheet. Both follow one path for an edit: read the current set from the binding,
 * change that copy, write the whole set back. The inline list observes the binding and rebuilds
 * its rows when the enabled keys or the number of unknown ones change, which is how a switch
 * flipped in the sheet reaches it. The sheet builds its rows on opening and again at each change
 * of the search text.
 */
#include "UIShared/Views/CapabilitiesSettingsSection.h"

#include "UIShared/Controls/ProjectColorPicker.h"
#include "UIShared/Controls/SettingsButtonBar.h"
#include "UIShared/Controls/StandardButtons.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace vorlix {

namespace {

constexpr int symbolSide = 18;
constexpr int messageLines = 6;

// Falls back to the text colour both when the entry names no colour and when its raw value is not
// a known project colour.
QColor capabilityColor(const AvailableCapability& entry, const Theme& theme)
{
    if (entry.color)
        if (const auto color = ProjectColor::fromRawValue(*entry.color))
            return ProjectColorSelection::swatchColor(*color, std::nullopt);
    return theme.color(Theme::Role::Text);
}

QLabel* symbolLabel(const AvailableCapability& entry, const Theme& theme, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const QString name = QString::fromStdString(entry.icon);
    // The filled variant is preferred where the symbol set has one: "trash" is tried as
    // "trash.fill" and drawn as "trash" if that is unknown, while a name already ending in ".fill"
    // is kept.
    const QString filled = name.endsWith(".fill") ? name : name + ".fill";
    label->setPixmap(
        symbolPixmap(hasSymbol(filled) ? filled : name, symbolSide, capabilityColor(entry, theme), parent->devicePixelRatioF()));
    return label;
}

// The project's own message wins, even an empty one if that is what is stored; the catalogue's
// default serves only when there is none.
std::string messageOf(const ProjectCapabilities& capabilities, const AvailableCapability& entry)
{
    return capabilities.message(entry.key).value_or(entry.defaultMessage);
}

// The usage message: grows with its text up to six lines, then scrolls.
class MessageEditor : public QPlainTextEdit {
public:
    explicit MessageEditor(QWidget* parent) : QPlainTextEdit(parent)
    {
        setAccessibleName("Message");
        setTabChangesFocus(true);
        // The size hint depends on the text, and a layout asks for it again only after
        // updateGeometry().
        connect(this, &QPlainTextEdit::textChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override
    {
        // An empty message still gets one line, and nine lines get the height of six. Frame and
        // document margin count twice, for top and bottom, or the last line would be cut.
        const int lines = std::clamp(document()->lineCount(), 1, messageLines);
        const int height = fontMetrics().lineSpacing() * lines + 2 * (frameWidth() + int(document()->documentMargin()));
        return { QPlainTextEdit::sizeHint().width(), height };
    }
    // The same as the hint, so a crowded layout cannot squeeze the editor below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

CapabilitiesSettingsSection::CapabilitiesSettingsSection(
    Binding<ProjectCapabilities> capabilities, std::vector<AvailableCapability> catalogue, QWidget* parent)
    : QWidget(parent)
    , m_capabilities(std::move(capabilities))
    , m_catalogue(std::move(catalogue))
{
    setAccessibleName("Capabilities");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::standard);
    // Holds only the replaceable content widget, so a rebuild leaves the button bar below
    // untouched. It has to exist before the first rebuild(), which adds to it.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(Theme::standard);
    layout->addLayout(m_rows);
    auto* buttons = new SettingsButtonBarSection(Qt::AlignTrailing, nullptr, this);
    auto* manage = new QPushButton(QStringLiteral("Manage Capabilities\u2026"), buttons);
    manage->setAccessibleName(manage->text());
    connect(manage, &QPushButton::clicked, this, &CapabilitiesSettingsSection::showAddCapability);
    buttons->bar()->addButton(manage);
    layout->addWidget(buttons);
    m_watch = m_capabilities.observe([this] { rebuild(); });
    rebuild();
}

CapabilitiesSettingsSection::~CapabilitiesSettingsSection() = default;

// Walks the catalogue rather than the set, which gives catalogue order and leaves out keys the
// catalogue lacks.
std::vector<AvailableCapability> CapabilitiesSettingsSection::enabledCapabilities(
    const ProjectCapabilities& capabilities, const std::vector<AvailableCapability>& catalogue)
{
    std::vector<AvailableCapability> enabled;
    for (const auto& entry : catalogue)
        if (capabilities.contains(entry.key))
            enabled.push_back(entry);
    return enabled;
}

// With a catalogue of a and b and a set of a, x and y, the result is 2.
std::size_t CapabilitiesSettingsSection::unknownCapabilityCount(
    const ProjectCapabilities& capabilities, const std::vector<AvailableCapability>& catalogue)
{
    std::set<std::string> known;
    for (const auto& entry : catalogue)
        known.insert(entry.key);
    std::size_t count = 0;
    for (const auto& key : capabilities.keys())
        count += known.contains(key) ? 0 : 1;
    return count;
}

QString CapabilitiesSettingsSection::unknownCapabilitiesText(std::size_t count)
{
    return QStringLiteral("%1 unknown %2").arg(count).arg(count == 1 ? QStringLiteral("capability") : QStringLiteral("capabilities"));
}

// Runs at construction and at each notice from the binding, and replaces the whole content widget
// if the visible rows would differ. Only the number of unknown keys is compared, since only that
// is shown: swapping one unknown key for another rebuilds nothing.
void CapabilitiesSettingsSection::rebuild()
{
    const auto capabilities = m_capabilities.get();
    const auto enabled = enabledCapabilities(capabilities, m_catalogue);
    const auto unknown = unknownCapabilityCount(capabilities, m_catalogue);
    std::vector<std::string> keys;
    for (const auto& entry : enabled)
        keys.push_back(entry.key);
    // A message edit changes no row; rebuilding then would take the caret away.
    if (m_built && keys == m_shownKeys && unknown == m_shownUnknown)
        return;
    m_built = true;
    m_shownKeys = keys;
    m_shownUnknown = unknown;
    // The old rows go once the event that changed the set has ended: a remove button is one of them.
    if (m_content) {
        // Until its deferred deletion the old content is still in the layout; hidden, it takes no
        // room beside the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* rows = new QVBoxLayout(m_content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(Theme::standard);
    const Theme theme(palette());

    // A set holding only unknown keys is not empty: it gets the counting line further down
    // instead.
    if (enabled.empty() && unknown == 0) {
        auto* empty = new QLabel(QStringLiteral("No capabilities added"), m_content);
        empty->setAlignment(Qt::AlignCenter);
        empty->setForegroundRole(QPalette::PlaceholderText);
        rows->addWidget(empty);
    }
    for (const auto& entry : enabled) {
        auto* header = new QHBoxLayout;
        header->addWidget(symbolLabel(entry, theme, m_content));
        auto* title = new QLabel(QString::fromStdString(entry.name), m_content);
        title->setFont(theme.font(Theme::TypeSize::Callout));
        header->addWidget(title);
        header->addStretch();
        auto* remove = new QToolButton(m_content);
        remove->setAutoRaise(true);
        remove->setIcon(symbolIcon("trash", theme.color(Theme::Role::Failure)));
        const QString removeName = QStringLiteral("Remove ") + QString::fromStdString(entry.name);
        remove->setAccessibleName(removeName);
        remove->setToolTip(removeName);
        // The key is captured by value because the entry is a loop reference that ends with this
        // call. The set is read afresh at the click, so messages edited since the row was built
        // are not lost.
        connect(remove, &QToolButton::clicked, this, [this, key = entry.key] {
            auto next = m_capabilities.get();
            next.remove(key);
            m_capabilities.set(std::move(next));
        });
        header->addWidget(remove);
        rows->addLayout(header);

        auto* message = new MessageEditor(m_content);
        // Plain text: a message is never read as markup.
        message->setPlainText(QString::fromStdString(messageOf(capabilities, entry)));
        // Connected after the text is filled in, so showing a default message does not store it in
        // the project.
        connect(message, &QPlainTextEdit::textChanged, this, [this, message, key = entry.key] {
            auto next = m_capabilities.get();
            next.setMessage(message->toPlainText().toStdString(), key);
            m_capabilities.set(std::move(next));
        });
        rows->addWidget(message);
        auto* usage = new QLabel(m_content);
        usage->setTextFormat(Qt::PlainText);
        usage->setText(QString::fromStdString(entry.usageDescription));
        usage->setWordWrap(true);
        usage->setFont(theme.font(Theme::TypeSize::Callout));
        usage->setForegroundRole(QPalette::PlaceholderText);
        rows->addWidget(usage);
    }
    if (unknown > 0) {
        auto* line = new QHBoxLayout;
        auto* symbol = new QLabel(m_content);
        symbol->setPixmap(
            symbolPixmap("puzzlepiece.extension.fill", symbolSide, theme.color(Theme::Role::SecondaryText), devicePixelRatioF()));
        line->addWidget(symbol);
        auto* text = new QLabel(unknownCapabilitiesText(unknown), m_content);
        text->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(text, 1);
        rows->addLayout(line);
    }
    m_rows->addWidget(m_content);
}

void CapabilitiesSettingsSection::showAddCapability()
{
    // One sheet at a time: a second request while it is open does nothing.
    if (m_sheet)
        return;
    m_sheet = new AddCapabilitySheet(m_capabilities, m_catalogue, this);
    // finished comes from accepting and rejecting alike. The sheet is itself the sender, hence
    // deleteLater() instead of delete; clearing the pointer lets the sheet be opened again.
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet)
            m_sheet->deleteLater();
        m_sheet = nullptr;
    });
    // open() returns at once, so the closing is handled in the connection above and not after this
    // call.
    m_sheet->open();
}

// MARK: AddCapabilitySheet

AddCapabilitySheet::AddCapabilitySheet(
    Binding<ProjectCapabilities> capabilities, std::vector<AvailableCapability> catalogue, QWidget* parent)
    : QDialog(parent)
    , m_capabilities(std::move(capabilities))
    , m_catalogue(std::move(catalogue))
{
    setWindowModality(Qt::WindowModal);
    setAccessibleName("Add Capability");
    setFixedHeight(sheetHeight);
    const Theme theme(palette());
    auto* layout = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    // Closing rejects the dialog but undoes nothing, as each switch has already written its
    // change.
    toolbar->addWidget(new CloseButton([this] { reject(); }, this));
    toolbar->addStretch();
    layout->addLayout(toolbar);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(Theme::compact);
    auto* magnifier = new QLabel(this);
    magnifier->setPixmap(symbolPixmap("magnifyingglass", symbolSide, theme.color(Theme::Role::Quaternary), devicePixelRatioF()));
    searchRow->addWidget(magnifier);
    m_search = new QLineEdit(this);
    m_search->setAccessibleName("Search");
    m_search->setPlaceholderText("Capabilities");
    m_search->setFrame(false);
    searchRow->addWidget(m_search, 1);
    layout->addLayout(searchRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    layout->addWidget(m_scroll, 1);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        rebuild();
        // A new filter starts at the top of its results, not at the old list's scroll position.
        m_scroll->verticalScrollBar()->setValue(0);
    });
    rebuild();
}

// Only the name is searched, not the description: "mai" finds "Mail".
std::vector<AvailableCapability> AddCapabilitySheet::filteredCapabilities(
    const std::vector<AvailableCapability>& catalogue, const QString& filter)
{
    if (filter.isEmpty())
        return catalogue;
    std::vector<AvailableCapability> matching;
    for (const auto& entry : catalogue)
        if (QString::fromStdString(entry.name).contains(filter, Qt::CaseInsensitive))
            matching.push_back(entry);
    return matching;
}

void AddCapabilitySheet::rebuild()
{
    // Made without a parent because setWidget() below takes ownership, and deletes the list it
    // replaces.
    m_list = new QWidget;
    auto* rows = new QVBoxLayout(m_list);
    const Theme theme(palette());
    const auto capabilities = m_capabilities.get();
    for (const auto& entry : filteredCapabilities(m_catalogue, m_search->text())) {
        auto* row = new QHBoxLayout;
        row->addWidget(symbolLabel(entry, theme, m_list));
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(QString::fromStdString(entry.name), m_list);
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        auto* description = new QLabel(QString::fromStdString(entry.description), m_list);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        auto* toggle = new QCheckBox(m_list);
        toggle->setAccessibleName(QString::fromStdString(entry.name));
        toggle->setChecked(capabilities.contains(entry.key));
        // Connected after setChecked(), so the initial state is not written back as an edit. The
        // entry is copied, since the loop runs over a temporary vector.
        connect(toggle, &QCheckBox::toggled, this, [this, entry](bool on) {
            auto next = m_capabilities.get();
            if (on)
                next.enable(entry.key, messageOf(next, entry));
            else
                next.remove(entry.key);
            m_capabilities.set(std::move(next));
        });
        row->addWidget(toggle);
        rows->addLayout(row);
    }
    // Takes up the spare height, so a few matches stay at the top instead of spreading out.
    rows->addStretch();
    m_scroll->setWidget(m_list);
}

} // namespace vorlix
