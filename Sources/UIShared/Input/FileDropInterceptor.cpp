/*
 * Sees the drag events of the view and the extra widgets before they do, and answers those that
 * carry URLs itself. Moves and the drop each run acceptedURLs afresh, so no list is kept between
 * events. All the watched widgets report through the one targeted callback.
 */
#include "UIShared/Input/FileDropInterceptor.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMimeDatabase>
#include <QWidget>

namespace vorlix {

FileDropInterceptor::FileDropInterceptor(QWidget* view, std::vector<QWidget*> also) : QObject(view)
{
    also.insert(also.begin(), view);
    for (QWidget* widget : also) {
        // Qt sends drag events only to widgets that accept drops, so the filter would see none
        // without this.
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
}

std::vector<QUrl> FileDropInterceptor::acceptedURLs(const QMimeData* drag, const QStringList& contentTypes)
{
    std::vector<QUrl> accepted;
    if (!drag || !drag->hasUrls())
        return accepted;
    const QMimeDatabase database;
    for (const QUrl& url : drag->urls()) {
        if (!url.isLocalFile())
            continue;
        // The name alone decides; the file is not opened.
        const QMimeType type = database.mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
        // The default type means the extension is unknown; such files are skipped whatever the
        // content types.
        if (type.isDefault())
            continue;
        if (std::any_of(contentTypes.begin(), contentTypes.end(), [&](const QString& wanted) { return type.inherits(wanted); }))
            accepted.push_back(url);
    }
    return accepted;
}

bool FileDropInterceptor::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // An enter event is a subclass of the move event, so one cast serves both.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Only file URLs are this view's: anything else goes where it would have gone.
        if (!drag->mimeData() || !drag->mimeData()->hasUrls())
            return false;
        if (acceptedURLs(drag->mimeData(), m_contentTypes).empty()) {
            drag->setDropAction(Qt::IgnoreAction);
            drag->ignore();
            // Consumed though refused, so that a watched editor does not take the URLs itself.
            return true;
        }
        if (event->type() == QEvent::DragEnter)
            targeted(true);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave: targeted(false); return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls())
            return false;
        // Cleared before the action runs, since a drop ends the drag without a leave event.
        targeted(false);
        const auto accepted = acceptedURLs(drop->mimeData(), m_contentTypes);
        // Without an accepted file or an action the drop is refused, as when the action returns
        // false.
        if (!accepted.empty() && m_action && m_action(accepted)) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
        }
        return true;
    }
    default: return false;
    }
}

} // namespace vorlix
