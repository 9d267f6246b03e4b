/*
 * Draws an SVG logo in a given text colour and gives the widget a heading role for assistive
 * technology. The SVG is read once and kept; sizeHint() takes its proportions from it, and
 * paintEvent() has render() colour and rasterise it anew at the widget's height and pixel ratio.
 */
#include "UIShared/Views/NavigationLogoTitle.h"

#include "UIShared/Theme/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Q_INIT_RESOURCE does not work inside a namespace, so this function stays outside vorlix.
static void initUISharedResources()
{
    // A static library's resources register only once something of it asks.
    Q_INIT_RESOURCE(UIShared);
}

namespace vorlix {

namespace {

constexpr int logoHeight = 22;

const QByteArray& logoSource()
{
    static const QByteArray source = [] {
        initUISharedResources();
        QFile file(QStringLiteral(":/uishared/logo-nav-title.svg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return source;
}

// Qt asks the factory about objects of other classes too; null leaves those to its other
// factories.
QAccessibleInterface* logoAccessible(const QString& key, QObject* object)
{
    // Read as a heading carrying the product's name: the picture itself says nothing more.
    if (key == QLatin1String(NavigationLogoTitle::staticMetaObject.className()) && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading, QStringLiteral("Vorlix"));
    return nullptr;
}

} // namespace

NavigationLogoTitle::NavigationLogoTitle(QWidget* parent) : QWidget(parent)
{
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first title and not again for later ones.
    static const bool installed = (QAccessible::installFactory(&logoAccessible), true);
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Vorlix"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QImage NavigationLogoTitle::render(int height, const QColor& textColor, qreal devicePixelRatio)
{
    QByteArray source = logoSource();
    // The replacement changes this copy only; the shared source keeps its "currentColor" for the
    // next colour.
    source.replace("currentColor", textColor.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(source);
    const QSizeF box = renderer.viewBoxF().size();
    // The size is in device pixels. A view box of 100 by 25 at height 22 and ratio 2 gives 176 by
    // 44.
    const QSize size(int(std::ceil(box.width() * height / box.height() * devicePixelRatio)), int(std::ceil(height * devicePixelRatio)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    painter.end();
    // Set only after painting: set earlier, it would scale the painter as well, and the
    // device-pixel rectangle above would overshoot the image.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QSize NavigationLogoTitle::sizeHint() const
{
    QSvgRenderer renderer(logoSource());
    const QSizeF box = renderer.viewBoxF().size();
    return { int(std::ceil(box.width() * logoHeight / box.height())), logoHeight };
}

void NavigationLogoTitle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage logo = render(height(), Theme(palette()).color(Theme::Role::Text), devicePixelRatioF());
    painter.drawImage(QPointF(0, 0), logo);
}

} // namespace vorlix
