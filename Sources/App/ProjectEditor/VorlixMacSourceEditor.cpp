/*
 * Stacks a text editor over a read-only bar and feeds the editor from two sides: the owner sets
 * language and editability, the app state manager supplies font size and line wrapping. The
 * display settings are read at construction and again whenever either one changes. Without a
 * manager, wrapping stays on and the default size is used.
 */
#include "App/ProjectEditor/VorlixMacSourceEditor.h"

#include "App/Kit/FontSize.h"
#include "App/State/AppStateManager.h"
#include "UIShared/Theme/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace vorlix {

ReadOnlyEditorIndicator::ReadOnlyEditorIndicator(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Read Only"));
    // A child widget lets its parent's background through unless it fills its own.
    setAutoFillBackground(true);
    const Theme theme(palette());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    auto* text = new QLabel(QStringLiteral("Read Only"), this);
    text->setFont(theme.font(Theme::TypeSize::Footnote));
    // Starting from the label's own palette changes the text colour and leaves the other roles
    // alone.
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    text->setPalette(secondary);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(Theme::standard, Theme::compact, Theme::standard, Theme::compact);
    column->addWidget(text);
}

VorlixMacSourceEditor::VorlixMacSourceEditor(Binding<std::string> code, std::optional<std::string> fileExtension, bool isEditable,
    AppStateManager* appStateManager, QWidget* parent)
    : QWidget(parent)
    , m_appStateManager(appStateManager)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool wraps = appStateManager ? appStateManager->isSourceEditorLineWrappingEnabled() : true;
    const double size = FontSizes::pointSize(appStateManager ? appStateManager->sourceEditorFontSize() : FontSizes::defaultSize);
    m_editor = new VorlixSourceEditor(std::move(code), language(fileExtension), isEditable, wraps, size, this);
    column->addWidget(m_editor, 1);
    m_readOnly = new ReadOnlyEditorIndicator(this);
    column->addWidget(m_readOnly);
    m_readOnly->setVisible(!isEditable);
    // Observing only with a manager is what lets applyDisplaySettings() use the pointer without a
    // check.
    if (appStateManager) {
        m_fontWatch = appStateManager->sourceEditorFontSizeChanges().observe([this](std::uint64_t) { applyDisplaySettings(); });
        m_wrapWatch = appStateManager->lineWrappingChanges().observe([this](std::uint64_t) { applyDisplaySettings(); });
    }
}

// Matching ignores case: "MD" is lowered to "md" and gives Markdown. A missing extension becomes
// an empty string and, like an unlisted one such as "txt", falls through to Swift.
VorlixSourceEditor::Language VorlixMacSourceEditor::language(const std::optional<std::string>& fileExtension)
{
    std::string lower = fileExtension.value_or(std::string());
    // tolower() is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "json")
        return VorlixSourceEditor::Language::json;
    if (lower == "md" || lower == "markdown")
        return VorlixSourceEditor::Language::markdown;
    if (lower == "c" || lower == "h")
        return VorlixSourceEditor::Language::c;
    if (lower == "sh" || lower == "bash")
        return VorlixSourceEditor::Language::bash;
    return VorlixSourceEditor::Language::swift;
}

void VorlixMacSourceEditor::setFileExtension(std::optional<std::string> fileExtension)
{
    m_editor->setLanguage(language(fileExtension));
}

// Editor and bar change together, so the bar is shown exactly while the text is read-only.
void VorlixMacSourceEditor::setEditable(bool isEditable)
{
    m_editor->setEditable(isEditable);
    m_readOnly->setVisible(!isEditable);
}

// Both signals end here and both settings are read afresh, so the number a signal carries is
// ignored.
void VorlixMacSourceEditor::applyDisplaySettings()
{
    m_editor->setFontSize(FontSizes::pointSize(m_appStateManager->sourceEditorFontSize()));
    m_editor->setLineWrappingEnabled(m_appStateManager->isSourceEditorLineWrappingEnabled());
}

} // namespace vorlix
