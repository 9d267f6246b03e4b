/*
 * Builds the label's rich text from a PNG of the warning symbol and the escaped message, and
 * builds it again for a new message or palette.
 */
#include "UIShared/Views/InlineWarningText.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QBuffer>
#include <QEvent>

namespace vorlix {

InlineWarningText::InlineWarningText(const QString& message, QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    setTextFormat(Qt::RichText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMessage(message);
}

void InlineWarningText::setMessage(const QString& message)
{
    // The message is kept unescaped, since render() needs it again later and message() returns it
    // as given.
    m_message = message;
    setAccessibleName(message);
    render();
}

void InlineWarningText::render()
{
    const Theme theme = Theme::current();
    setFont(theme.font(Theme::TypeSize::Callout));
    const int size = fontMetrics().ascent();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    symbolPixmap("exclamationmark.triangle", size, theme.color(Theme::Role::Warning), 2.0).toImage().save(&buffer, "png");
    // The message is the user's text, not markup.
    setText(QString(R"(<img src="data:image/png;base64,%1" width="%2" height="%2"> %3)").arg(QString::fromLatin1(png.toBase64())).arg(size).arg(m_message.toHtmlEscaped()));
}

void InlineWarningText::changeEvent(QEvent* event)
{
    // The symbol's colour is fixed inside the encoded PNG, so a new palette shows only once the
    // picture is drawn again. render() sets the font, not the palette, so it does not lead back
    // here.
    if (event->type() == QEvent::PaletteChange)
        render();
    QLabel::changeEvent(event);
}

} // namespace vorlix
