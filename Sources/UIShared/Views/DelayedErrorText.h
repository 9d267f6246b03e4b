#pragma once

#include "Base/Observation/Observable.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace vorlix {

class DelayedErrorDisplay;

// The error a DelayedErrorDisplay shows, with the fade the display gives each change: the text
// that goes fades out as the one that comes fades in, and the line takes no room once nothing
// is shown. Main thread.
class DelayedErrorText : public QWidget {
    Q_OBJECT
public:
    explicit DelayedErrorText(DelayedErrorDisplay& display, QWidget* parent = nullptr);

    // The running fade, from 0 (the old text) to 1 (the new one).
    QVariantAnimation* fadeAnimation() const { return m_fade; }
    // The error shown once the fade ends; empty when none.
    const QString& text() const { return m_to; }
    // How opaque the shown error and the one fading out are drawn now.
    qreal textOpacity() const;
    qreal fadingTextOpacity() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showError(const std::optional<std::string>& error);
    int textHeight(const QString& text, int width) const;

    QPointer<DelayedErrorDisplay> m_display;
    ObservableSubscription m_subscription;
    QString m_from;
    QString m_to;
    QVariantAnimation* m_fade;
};

} // namespace vorlix
