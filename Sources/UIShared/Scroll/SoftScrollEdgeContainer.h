#pragma once

#include <QWidget>

namespace vorlix {

// Content that does not scroll, given the space offered and centred in it. The soft top edge
// that scroll views under a toolbar get elsewhere has no counterpart here, so the container
// changes nothing at that edge. Main thread.
class SoftScrollEdgeContainer : public QWidget {
    Q_OBJECT
public:
    explicit SoftScrollEdgeContainer(QWidget* content, QWidget* parent = nullptr);
};

} // namespace vorlix
