#pragma once

// Widgets found by their C++ type. Qt's findChild<T> goes by the meta-object, and a widget class
// without one of its own (most of ours: they declare no signals) is taken for its nearest Qt
// base, so findChild<OurButton*> would hand back any button.
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <vector>

namespace vorlix::test {

template <class Widget>
std::vector<Widget*> widgetsOfType(const QObject* root)
{
    std::vector<Widget*> found;
    if (!root)
        return found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<Widget*>(widget))
            found.push_back(typed);
    }
    return found;
}

// The first of them (with that object name, when one is given), or null.
template <class Widget>
Widget* widgetOfType(const QObject* root, const QString& name = {})
{
    for (Widget* widget : widgetsOfType<Widget>(root)) {
        if (name.isEmpty() || widget->objectName() == name)
            return widget;
    }
    return nullptr;
}

} // namespace vorlix::test
