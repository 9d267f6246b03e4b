#include "UIShared/Noise/NoiseShader.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace noise {

float hash(float x, float y, float time)
{
    // The classic shader hash: the fractional part of a large multiple of a sine of the
    // position, shifted by the time so the grain moves.
    const float seed = std::sin(x * 12.9898f + y * 78.233f + time * 37.719f) * 43758.5453f;
    return seed - std::floor(seed);
}

QImage tile(float time, float intensity, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    const float alpha = std::clamp(intensity, 0.0f, 1.0f);
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const int grey = static_cast<int>(hash(static_cast<float>(x), static_cast<float>(y), time) * 255.0f);
            const int a = static_cast<int>(alpha * 255.0f);
            line[x] = qPremultiply(qRgba(grey, grey, grey, a));
        }
    }
    return image;
}

} // namespace noise

NoiseShader::NoiseShader(double time, double intensity, QWidget* parent)
    : QWidget(parent), m_time(static_cast<float>(time)), m_intensity(static_cast<float>(intensity))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName("Noise");
    m_tile = noise::tile(m_time, m_intensity);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    raise();
}

void NoiseShader::setTime(double time)
{
    const auto next = static_cast<float>(time);
    if (next == m_time)
        return;
    m_time = next;
    m_tile = noise::tile(m_time, m_intensity);
    update();
}

bool NoiseShader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void NoiseShader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    painter.drawTiledPixmap(rect(), QPixmap::fromImage(m_tile));
}

NoiseShader* noiseShader(QWidget* view, double time, double intensity)
{
    return new NoiseShader(time, intensity, view);
}

} // namespace vorlix
