#pragma once

#include <QProxyStyle>

namespace vorlix {

// The platform's style with the pictures a start-up window asks of it (the clear button of a
// line edit, the overflow button of a menu bar) drawn from our own symbol set instead of read
// from the style's image files: the first file read loads every image format plug-in Qt has,
// which took a fifth of the time to the first frame. Installed once by the application, before
// its first window. Tool buttons show the keyboard's place with the focus ring the controls that
// draw themselves show (UIShared/Theme/FocusRing.h).
class AppStyle : public QProxyStyle {
public:
    // The application's style from now on, unless it is already.
    static void install();

    AppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget = nullptr) const override;
};

} // namespace vorlix
