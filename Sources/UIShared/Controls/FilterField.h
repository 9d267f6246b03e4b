#pragma once

#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vorlix {

// A compact search-style field bound to the caller's text: a magnifying glass, a borderless
// field with the placeholder "Filter" and, while there is text, a "Clear" button. Keeps no
// state of its own. Main thread.
class FilterField : public QWidget {
    Q_OBJECT
public:
    explicit FilterField(Binding<std::string> text, QWidget* parent = nullptr);
    ~FilterField() override;

    // The clear button's action: the text becomes empty in one write.
    void clear();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyTheme();

    Binding<std::string> m_text;
    ObservableSubscription m_subscription;
    QLabel* m_glass;
    QLineEdit* m_field;
    QToolButton* m_clear;
};

} // namespace vorlix
