#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlix {

// Shows the content built for a value and, when the value changes, swaps it at once under a
// picture of the old content that then fades out: a child laid over the new content that lets
// the mouse through, removed after the fade. Without a picture (nothing shown yet) the swap is
// plain. Main thread.
//
// The fade blends two pictures, the old content's and the new content's taken once it is in
// place, on an opaque child: each of its frames repaints that child alone, never the window's
// widgets beneath it, which would otherwise be drawn again for every frame of the fade while
// the project the window moves to is being made. What changes in the new content during the
// fade shows once the picture is gone.
class WindowContentAnimator final : public QWidget {
public:
    static constexpr int fadeMilliseconds = 400;
    using MakeContent = std::function<std::unique_ptr<QWidget>(bool value)>;

    WindowContentAnimator(bool value, MakeContent content, QWidget* parent = nullptr);
    ~WindowContentAnimator() override;

    bool renderValue() const { return m_renderValue; }
    void setValue(bool value);
    QWidget* content() const { return m_content; }
    // The picture of the old content while it fades.
    QWidget* overlay() const { return m_overlay; }

private:
    class CrossFade;

    void install(bool value);
    void startFade();

    MakeContent m_makeContent;
    bool m_renderValue;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_overlay;
};

} // namespace vorlix
