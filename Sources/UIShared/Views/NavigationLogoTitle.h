#pragma once

#include <QWidget>

namespace vorlix {

// The product's logo where a window's title would be: assistive technology reads it as a
// heading with the product's name, not as an image. It draws the name in the palette's text
// colour, so it reads in light and dark. Main thread.
class NavigationLogoTitle : public QWidget {
    Q_OBJECT
public:
    explicit NavigationLogoTitle(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The logo at `height` pixels tall, in `textColor`.
    static QImage render(int height, const QColor& textColor, qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace vorlix
