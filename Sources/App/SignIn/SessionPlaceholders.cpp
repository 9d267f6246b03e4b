#include "App/SignIn/SessionPlaceholders.h"

#include "UIShared/Views/ContentUnavailableView.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/Theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vorlix::SessionPlaceholders {

std::unique_ptr<QWidget> contentUnavailable(const QString& title, const QString& symbol, const QString& description)
{
    return contentUnavailableView(title, symbol, description);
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
