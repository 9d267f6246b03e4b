#include "App/SignIn/SessionPlaceholders.h"

#include "UIShared/Theme/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vorlix::SessionPlaceholders {

std::unique_ptr<QWidget> contentUnavailable(const QString& title, const QString& symbol, const QString& description)
{
    auto view = std::make_unique<QWidget>();
    const Theme theme(view->palette());
    auto* layout = new QVBoxLayout(view.get());
    layout->setSpacing(Theme::standard);
    layout->addStretch(1);
    auto* image = new QLabel(view.get());
    image->setObjectName(QStringLiteral("content-unavailable-symbol"));
    image->setAccessibleName(symbol);
    image->setPixmap(symbolPixmap(symbol, 48, theme.color(Theme::Role::SecondaryText), view->devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    auto* text = new QLabel(title, view.get());
    text->setAccessibleName(title);
    text->setFont(theme.font(Theme::TypeSize::Title));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    if (!description.isEmpty()) {
        auto* detail = new QLabel(description, view.get());
        detail->setAccessibleName(description);
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignCenter);
        QPalette secondary = detail->palette();
        secondary.setColor(QPalette::WindowText, theme.color(Theme::Role::SecondaryText));
        detail->setPalette(secondary);
        layout->addWidget(detail);
    }
    layout->addStretch(1);
    return view;
}

std::unique_ptr<QWidget> largeProgress()
{
    auto view = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(view.get());
    auto* progress = new QProgressBar(view.get());
    progress->setObjectName(QStringLiteral("large-progress"));
    progress->setAccessibleName(QStringLiteral("Loading"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addStretch(1);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return view;
}

void replaceChild(QWidget* container, QWidget* previous, QWidget* child)
{
    auto* layout = container->layout();
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (previous) {
        previous->hide();
        layout->removeWidget(previous);
        previous->deleteLater();
    }
    child->setParent(container);
    layout->addWidget(child);
    child->show();
}

} // namespace vorlix::SessionPlaceholders
