/*
 * Shows and edits a string that lives in the caller's binding. Typing and clear() write to the
 * binding, and refresh() copies the binding back into the line edit and decides whether the clear
 * button shows. The subscription runs refresh() for changes made elsewhere, so the widgets follow
 * the binding. Colours and icon sizes are set apart from this, in applyTheme(), and the rounded
 * background is painted behind the child widgets.
 */
#include "UIShared/Controls/FilterField.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace vorlix {

FilterField::FilterField(Binding<std::string> text, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_glass(new QLabel(this))
    , m_field(new QLineEdit(this))
    , m_clear(new QToolButton(this))
{
    setAccessibleName("Filter");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(Theme::compact);
    layout->setContentsMargins(Theme::compact, Theme::compact, Theme::compact, Theme::compact);
    m_glass->setAccessibleName("Filter symbol");
    m_field->setPlaceholderText("Filter");
    m_field->setAccessibleName("Filter text");
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_clear->setAccessibleName("Clear");
    m_clear->setToolTip("Clear");
    m_clear->setAutoRaise(true);
    m_clear->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_clear->setCursor(Qt::ArrowCursor);
    layout->addWidget(m_glass, 0, Qt::AlignVCenter);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_clear, 0, Qt::AlignVCenter);

    // textEdited fires for the user's edits but not for setText(), so the text refresh() puts in
    // is not written back to the binding.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& edited) { m_text.set(edited.toStdString()); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clear(); });
    m_subscription = m_text.observe([this] { refresh(); });
    applyTheme();
    refresh();
}

FilterField::~FilterField() = default;

void FilterField::clear()
{
    m_text.set(std::string());
    refresh();
}

void FilterField::refresh()
{
    const QString text = QString::fromStdString(m_text.get());
    // After a keystroke the field already holds the new text. Setting it again would move the
    // cursor to the end, so typing in the middle of a word would jump.
    if (m_field->text() != text)
        m_field->setText(text);
    m_clear->setVisible(!text.isEmpty());
}

void FilterField::applyTheme()
{
    const Theme theme = Theme::current();
    const int size = fontMetrics().height();
    // The icons follow the font: a text height of 16 gives icons of 14. The pixmap is made for the
    // current device pixel ratio.
    m_glass->setPixmap(symbolPixmap("magnifyingglass", size - 2, theme.color(Theme::Role::SecondaryText), devicePixelRatioF()));
    m_clear->setIcon(symbolIcon("xmark.circle.fill", theme.color(Theme::Role::SecondaryText)));
    m_clear->setIconSize(QSize(size - 2, size - 2));
    // Starts from the field's own palette so that its other colours stay. The transparent base
    // lets the background from paintEvent() show through.
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(palette);
}

void FilterField::changeEvent(QEvent* event)
{
    // Icons are rendered in fixed colours and sizes, so they must be made again when palette or
    // font changes. applyTheme() sets the palette of the child field, not of this widget, so it
    // does not trigger this branch again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyTheme();
    QWidget::changeEvent(event);
}

void FilterField::paintEvent(QPaintEvent*)
{
    const Theme theme = Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is stroked inside the edge: half the pen's width in from the outline.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(outline, Theme::cornerRadius, Theme::cornerRadius);
    // Filled before the stroke, since the fill would otherwise cover the inner half of the border.
    painter.fillPath(path, theme.color(Theme::Role::ControlBackground));
    painter.setPen(QPen(theme.color(Theme::Role::Quaternary), Theme::hairline));
    painter.drawPath(path);
}

} // namespace vorlix
