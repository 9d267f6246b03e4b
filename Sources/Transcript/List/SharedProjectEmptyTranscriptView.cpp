/*
 * Fills its whole area with a fixed title, symbol and hint, laid over a transcript without taking
 * mouse input.
 */
#include "Transcript/List/SharedProjectEmptyTranscriptView.h"

#include "UIShared/Views/ContentUnavailableView.h"

#include <QVBoxLayout>

namespace vorlix {

SharedProjectEmptyTranscriptView::SharedProjectEmptyTranscriptView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shared-project-empty-transcript"));
    setAccessibleName(QString::fromLatin1(title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto content = contentUnavailableView(QString::fromLatin1(title), QString::fromLatin1(symbol), QString::fromLatin1(description));
    // The view becomes the parent before the smart pointer lets go, so the content has an owner
    // throughout and is destroyed with the view.
    content->setParent(this);
    layout->addWidget(content.release());
    // It only tells; clicks reach the transcript underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace vorlix
