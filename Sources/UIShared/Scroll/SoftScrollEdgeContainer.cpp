#include "UIShared/Scroll/SoftScrollEdgeContainer.h"

#include <QVBoxLayout>

namespace vorlix {

SoftScrollEdgeContainer::SoftScrollEdgeContainer(QWidget* content, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(content, 1, Qt::AlignCenter);
}

} // namespace vorlix
