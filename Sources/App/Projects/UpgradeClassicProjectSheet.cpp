/*
 * Builds a static help dialog, all of it in the constructor. The title, introduction, numbered
 * steps, closing remark and button row are stacked in one vertical layout, with the label() helper
 * making the wrapped texts. Once built, the dialog reacts only to being closed.
 */
#include "App/Projects/UpgradeClassicProjectSheet.h"

#include "UIShared/Theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int margin = 24;
constexpr int spacing = 16;
constexpr int stepSpacing = 12;
constexpr int stepNumberSpacing = 8;

// Text with "**bold**" marks, which Qt's Markdown reading draws bold.
QLabel* label(const QString& text, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::MarkdownText);
    // Wrapping is needed because the sheet's width is fixed: longer text has to grow downwards.
    // With a width of 420 and a margin of 24 on both sides, 372 remain for a line.
    made->setWordWrap(true);
    return made;
}

} // namespace

UpgradeClassicProjectSheet::UpgradeClassicProjectSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("upgrade-classic-project"));
    setWindowTitle(QStringLiteral("Upgrade a Classic Project"));
    setFixedWidth(sheetWidth);
    // Read once, so the title's font and the secondary colour are those of the theme at
    // construction.
    const Theme theme = Theme::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);

    auto* title = new QLabel(QStringLiteral("Upgrade a Classic Project"), this);
    QFont titleFont = theme.font(Theme::TypeSize::Title);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(
        label(QStringLiteral("You can upgrade any Classic project to a Vorlix Agent project. The upgrade creates a copy — your "
                             "original project is not changed."),
            this));

    auto* steps = new QVBoxLayout;
    steps->setSpacing(stepSpacing);
    const QStringList texts { QStringLiteral("Go to the **Classic** section in the sidebar"),
        QStringLiteral("Right-click or Control-click the project you want to upgrade"),
        QStringLiteral("Choose **Upgrade to Vorlix Agent…**") };
    // The number comes from the position, so i = 0 gives "1.", and a step added to or moved within
    // texts is renumbered by itself.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(stepNumberSpacing);
        auto* number = new QLabel(QStringLiteral("%1.").arg(i + 1), this);
        QFont numberFont = number->font();
        numberFont.setWeight(QFont::DemiBold);
        number->setFont(numberFont);
        // Top alignment keeps the number beside the first line when the step's text wraps.
        row->addWidget(number, 0, Qt::AlignTop);
        // Stretch 1 against the number's 0 gives the text all the width left in the row.
        row->addWidget(label(texts[i], this), 1);
        steps->addLayout(row);
    }
    layout->addLayout(steps);

    auto* carriedOver = label(
        QStringLiteral("The new project will appear in the **Agents** section with all of your code, settings, and icon carried over."),
        this);
    // Changes a copy of the label's own palette, so its other colours stay as they were.
    QPalette secondary = carriedOver->palette();
    secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
    carriedOver->setPalette(secondary);
    layout->addWidget(carriedOver);

    auto* buttons = new QHBoxLayout;
    // The stretch takes up the free space and pushes the button to the trailing edge.
    buttons->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setDefault(true);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace vorlix
