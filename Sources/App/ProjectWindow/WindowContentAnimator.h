#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlix {

// Shows the content built for a value and, when the value changes, swaps it at once under a
// picture of the old content that then fades out: a child laid over the new content that lets
// the mouse through, removed after the fade. Without a picture (nothing shown yet) the swap is
// plain. Main thread.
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
    QLabel* overlay() const { return m_overlay; }

private:
    void install(bool value);

    MakeContent m_makeContent;
    bool m_renderValue;
    QPointer<QWidget> m_content;
    QPointer<QLabel> m_overlay;
};

} // namespace vorlix
