#pragma once

#include <QImage>
#include <QWidget>

class QPainter;

namespace vorlix {

// Animated grain over a view: every pixel's colour is moved by a hash of its position and the
// time. The effect changes only when the caller passes a new time; time and intensity are used
// as 32-bit floats, as a shader receives them. Main thread.
namespace noise {

// The noise value (0 to 1) of one pixel at one time.
float hash(float x, float y, float time);
// One tile of grain: grey noise whose opacity grows with the intensity (0 to 1).
QImage tile(float time, float intensity, int size = 128);

} // namespace noise

// An overlay that lays the grain over its parent's whole area; it takes no input.
class NoiseShader : public QWidget {
    Q_OBJECT
public:
    NoiseShader(double time, double intensity, QWidget* parent);

    void setTime(double time);
    float time() const { return m_time; }
    float intensity() const { return m_intensity; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    float m_time;
    float m_intensity;
    QImage m_tile;
};

// Lays the grain over `view`; the overlay belongs to the view.
NoiseShader* noiseShader(QWidget* view, double time, double intensity);

} // namespace vorlix
