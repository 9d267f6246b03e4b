#pragma once

#include <QWidget>

class QTimer;

namespace vorlix {

// A small spinning indicator of work whose end is not known. Turns only while shown.
class BusyIndicator final : public QWidget {
public:
    BusyIndicator(int side, QWidget* parent = nullptr);
    // Stops turning at its first position, for pictures.
    void freeze();
    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_side;
    int m_step = 0;
    bool m_frozen = false;
    QTimer* m_timer;
};

} // namespace vorlix
