/*
 * Builds a placeholder widget with a symbol, a title and an optional description stacked in the
 * middle. The labels are children of the returned widget, so whoever holds the pointer owns them
 * all.
 */
#include "UIShared/Views/ContentUnavailableView.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vorlix {

std::unique_ptr<QWidget> contentUnavailableView(const QString& title, const QString& symbol, const QString& description)
{
    auto view = std::make_unique<QWidget>();
    const Theme theme(view->palette());
    auto* layout = new QVBoxLayout(view.get());
    layout->setSpacing(Theme::standard);
    // This stretch and its equal at the end share the spare height, which centres the group
    // vertically.
    layout->addStretch(1);
    auto* image = new QLabel(view.get());
    image->setObjectName(QStringLiteral("content-unavailable-symbol"));
    image->setAccessibleName(symbol);
    // The pixel ratio is that of a view with no parent yet, read once; the pixmap is not redrawn
    // if the view later moves to another screen.
    image->setPixmap(symbolPixmap(symbol, 48, theme.color(Theme::Role::SecondaryText), view->devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    // Titles and descriptions may carry names from elsewhere (errors, other machines): never markup.
    auto* text = new QLabel(title, view.get());
    text->setTextFormat(Qt::PlainText);
    text->setAccessibleName(title);
    text->setFont(theme.font(Theme::TypeSize::Title));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    // Without a description no label is made, so no empty line or extra spacing pushes the title
    // off centre.
    if (!description.isEmpty()) {
        auto* detail = new QLabel(description, view.get());
        detail->setTextFormat(Qt::PlainText);
        detail->setAccessibleName(description);
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignCenter);
        // Changes a copy of the label's palette, so its other colours stay as they were.
        QPalette secondary = detail->palette();
        secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
        detail->setPalette(secondary);
        layout->addWidget(detail);
    }
    layout->addStretch(1);
    return view;
}

} // namespace vorlix
