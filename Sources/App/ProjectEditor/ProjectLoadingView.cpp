/*
 * Builds a splitter of two placeholder columns with minimum widths, where extra width goes to the
 * right one.
 */
#include "App/ProjectEditor/ProjectLoadingView.h"

#include "App/SignIn/SessionPlaceholders.h"

namespace vorlix {

ProjectLoadingView::ProjectLoadingView(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setAccessibleName(QStringLiteral("Loading Project"));
    setChildrenCollapsible(false);
    auto progress = SessionPlaceholders::largeProgress();
    progress->setMinimumWidth(sidebarMinimumWidth);
    // addWidget() makes the splitter the indicator's parent and so its owner, hence the release.
    addWidget(progress.release());
    auto* detail = new QWidget(this);
    detail->setMinimumWidth(detailMinimumWidth);
    addWidget(detail);
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({ sidebarMinimumWidth, detailIdealWidth });
}

} // namespace vorlix
