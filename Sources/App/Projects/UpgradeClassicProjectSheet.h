#pragma once

#include <QDialog>

class QPushButton;

namespace vorlix {

// Where the upgrade command is: a help sheet with no actions of its own, closed by "Close"
// (the default button, so Return closes it too). Main thread.
class UpgradeClassicProjectSheet : public QDialog {
public:
    static constexpr int sheetWidth = 420;

    explicit UpgradeClassicProjectSheet(QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_close; }

private:
    QPushButton* m_close = nullptr;
};

} // namespace vorlix
