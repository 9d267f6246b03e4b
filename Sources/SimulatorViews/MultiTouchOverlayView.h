#pragma once

#include <QPointF>
#include <QWidget>

#include <vector>

namespace vorlix {

// The two finger markers drawn over the simulated screen while a two-finger touch is shown.
// Never takes a click: the input view below gets them all.
class MultiTouchOverlayView : public QWidget {
    Q_OBJECT

public:
    explicit MultiTouchOverlayView(QWidget* parent = nullptr);

    // In the overlay's coordinates, which are the input view's.
    std::vector<QPointF> touchPoints;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vorlix
