/*
 * Lets the user choose a project colour from a menu of named colours or a custom one from a colour
 * dialog. ProjectColorSelection holds the rules that turn colours into menu tags, titles and
 * swatches and back, without touching widgets. ProjectColorPicker applies them: a choice is
 * written to the binding, and refresh() then rebuilds the menu from the binding's value. All hex
 * colours share one tag, so the actual custom colour is read from the binding and not from the
 * menu.
 */
#include "UIShared/Controls/ProjectColorPicker.h"

#include "Graphics/Icons/IconColor.h"
#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace vorlix {

namespace {

constexpr const char* customTag = "custom";
constexpr int swatchSize = 16;

QColor standardBlue()
{
    // Dereferenced without a check, so "blue" must stay a name that systemColor() knows.
    return *IconColor::systemColor("blue");
}

QIcon swatchIcon(const QColor& color)
{
    return symbolIcon("circle.fill", color);
}

} // namespace

// A named colour is tagged with its raw value, while any hex colour gets the shared custom tag.
std::string ProjectColorSelection::pickerTag(const ProjectColor& color)
{
    if (std::holds_alternative<ProjectColor::Hex>(color.storage()))
        return customTag;
    return color.rawValue();
}

std::optional<ProjectColor> ProjectColorSelection::withPickerTag(const ProjectColor& current, const std::string& tag)
{
    if (tag == customTag) {
        // Choosing the custom entry while a hex colour is set returns nothing, so that colour is
        // not overwritten. Coming from a named colour, the custom one starts out as the standard
        // blue.
        if (std::holds_alternative<ProjectColor::Hex>(current.storage()))
            return std::nullopt;
        if (auto text = IconColor::hexString(standardBlue()))
            return ProjectColor::hex(*text);
        return std::nullopt;
    }
    // A raw name or a "#" text; any other tag is none the menu offers, and chooses nothing.
    return ProjectColor::fromRawValue(tag);
}

QColor ProjectColorSelection::customColor(const ProjectColor& color)
{
    // Gives the dialog and the well a colour to start from in every case: a hex text that cannot
    // be read falls back to blue, and so does a named colour.
    if (const auto* hex = std::get_if<ProjectColor::Hex>(&color.storage()))
        return IconColor::fromHex(hex->text).value_or(standardBlue());
    return standardBlue();
}

std::optional<ProjectColor> ProjectColorSelection::withCustomColor(const QColor& picked)
{
    if (auto text = IconColor::hexString(picked))
        return ProjectColor::hex(*text);
    return std::nullopt;
}

QColor ProjectColorSelection::swatchColor(const ProjectColor& color, const std::optional<ProjectColor>& accent)
{
    if (const auto* hex = std::get_if<ProjectColor::Hex>(&color.storage()))
        return IconColor::fromHex(hex->text).value_or(standardBlue());
    // The accent goes along as a raw name so that the accent entry can be drawn in the project's
    // colour; without one, nullopt is passed.
    return IconColor::named(color.rawValue(), accent ? std::optional(accent->rawValue()) : std::nullopt);
}

QString ProjectColorSelection::title(const ProjectColor& color)
{
    // A hex text is its own title in capitals, so "#ff8800" reads "#FF8800".
    if (const auto* hex = std::get_if<ProjectColor::Hex>(&color.storage()))
        return QString::fromStdString(hex->text).toUpper();
    const auto& named = std::get<ProjectColor::Named>(color.storage());
    if (named.color == ProjectColor::NamedColor::accentColor)
        return QStringLiteral("Accent");
    QString name = QString::fromStdString(color.rawValue());
    // Turns "blue" into "Blue". Indexing the first character relies on the raw value not being
    // empty.
    name[0] = name[0].toUpper();
    return name;
}

const std::vector<ProjectColor>& ProjectColorSelection::accentOptions()
{
    // Built on the first call and shared afterwards, in the order of allNamed(). The accent colour
    // is left out because an accent cannot refer to itself.
    static const std::vector<ProjectColor> options = [] {
        std::vector<ProjectColor> kept;
        for (const auto& color : ProjectColor::allNamed()) {
            const auto named = std::get<ProjectColor::Named>(color.storage()).color;
            if (named != ProjectColor::NamedColor::accentColor && named != ProjectColor::NamedColor::black
                && named != ProjectColor::NamedColor::white)
                kept.push_back(color);
        }
        return kept;
    }();
    return options;
}

ProjectColorPicker::ProjectColorPicker(
    QString label, Binding<ProjectColor> selection, std::vector<ProjectColor> options, std::optional<ProjectColor> accent, QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_selection(std::move(selection))
    , m_options(std::move(options))
    , m_accent(std::move(accent))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(m_label, this);
    row->addWidget(m_title);
    row->addStretch();
    m_colorWell = new QToolButton(this);
    m_colorWell->setAccessibleName("Custom Color");
    m_colorWell->setIconSize(QSize(swatchSize, swatchSize));
    connect(m_colorWell, &QToolButton::clicked, this, &ProjectColorPicker::openColorDialog);
    row->addWidget(m_colorWell);
    m_menu = new QComboBox(this);
    m_menu->setAccessibleName(m_label);
    row->addWidget(m_menu);
    // activated fires for the user's choices and not when refresh() sets the index. It also fires
    // when the current entry is chosen again.
    connect(m_menu, &QComboBox::activated, this, [this](int index) { choose(m_menu->itemData(index).toString().toStdString()); });
    m_observation = m_selection.observe([this] { refresh(); });
    refresh();
}

ProjectColorPicker::~ProjectColorPicker() = default;

QStringList ProjectColorPicker::entryTitles() const
{
    QStringList titles;
    // The separator has an empty text and is skipped; the "Choose Color…" entry is included.
    for (int i = 0; i < m_menu->count(); ++i)
        if (!m_menu->itemText(i).isEmpty())
            titles << m_menu->itemText(i);
    return titles;
}

void ProjectColorPicker::choose(const std::string& tag)
{
    if (m_refreshing)
        return;
    if (auto next = ProjectColorSelection::withPickerTag(m_selection.get(), tag))
        m_selection.set(std::move(*next));
    // Needed even when nothing was written: the combo box has already moved to the clicked entry.
    // With a hex colour set, clicking "Choose Color…" would otherwise leave that entry showing
    // instead of the colour's text.
    refresh();
}

void ProjectColorPicker::pickCustomColor(const QColor& color)
{
    if (auto next = ProjectColorSelection::withCustomColor(color))
        m_selection.set(std::move(*next));
    refresh();
}

bool ProjectColorPicker::isColorWellShown() const
{
    // isHidden() reflects the well's own setting, so the answer is right even before the window is
    // shown, when isVisible() would be false.
    return !m_colorWell->isHidden();
}

void ProjectColorPicker::openColorDialog()
{
    // The well offers no opacity, so a custom colour never carries an alpha byte.
    const QColor picked = QColorDialog::getColor(ProjectColorSelection::customColor(m_selection.get()), this, "Custom Color");
    // A cancelled dialog returns an invalid colour, and the selection stays as it was.
    if (picked.isValid())
        pickCustomColor(picked);
}

void ProjectColorPicker::refresh()
{
    // While the menu is being rebuilt its entries and index are in flux, so choose() ignores calls
    // until the flag is cleared at the end.
    m_refreshing = true;
    const ProjectColor current = m_selection.get();
    const std::string currentTag = ProjectColorSelection::pickerTag(current);
    m_menu->clear();
    for (const auto& option : m_options)
        m_menu->addItem(swatchIcon(ProjectColorSelection::swatchColor(option, m_accent)), ProjectColorSelection::title(option),
            QString::fromStdString(ProjectColorSelection::pickerTag(option)));
    // A chosen named colour the options lack is still shown as the current value.
    if (m_menu->findData(QString::fromStdString(currentTag)) < 0 && currentTag != customTag)
        m_menu->addItem(swatchIcon(ProjectColorSelection::swatchColor(current, m_accent)), ProjectColorSelection::title(current),
            QString::fromStdString(currentTag));
    m_menu->insertSeparator(m_menu->count());
    m_menu->addItem("Choose Color\u2026", QString::fromLatin1(customTag));
    const bool custom = currentTag == customTag;
    if (custom) {
        // The well beside the menu shows the colour; the closed menu shows its text alone.
        m_menu->setPlaceholderText(ProjectColorSelection::title(current));
        // With no current entry the combo box displays the placeholder, here the hex text.
        m_menu->setCurrentIndex(-1);
    } else {
        // The tag is found in any case, since a missing named colour was added above. With the
        // options red and blue and green selected, green is added at index 2, before the separator
        // at 3 and "Choose Color…" at 4.
        m_menu->setCurrentIndex(m_menu->findData(QString::fromStdString(currentTag)));
    }
    m_colorWell->setVisible(custom);
    if (custom) {
        QPixmap swatch(swatchSize, swatchSize);
        swatch.fill(ProjectColorSelection::customColor(current));
        m_colorWell->setIcon(QIcon(swatch));
    }
    m_refreshing = false;
}

} // namespace vorlix
