#pragma once

#include "Support/AwaitTask.h"

#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <memory>
#include <optional>

namespace vorlix::test {

inline QWebEngineView* webView(QWidget* window)
{
    return window ? window->findChild<QWebEngineView*>() : nullptr;
}

// The result of a script in the page, once it has run (none past the deadline).
inline QVariant runScript(QWebEnginePage* page, const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    spinUntil([&] { return result->has_value(); });
    return result->value_or(QVariant());
}

// Waits until the page shows a document with this element, then clicks it with the mouse as a
// person would: a press and release over its middle.
inline bool clickElement(QWebEngineView* view, const QString& id)
{
    const QString script = QStringLiteral("(function(){var e=document.getElementById('%1'); if(!e) return null;"
                                          "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()")
                               .arg(id);
    QVariantList point;
    const bool found = spinUntil([&] {
        point = runScript(view->page(), script).toList();
        return point.size() == 2;
    });
    if (!found)
        return false;
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    const QPoint at(point[0].toInt(), point[1].toInt());
    QTest::mouseMove(target, at);
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    return true;
}

} // namespace vorlix::test
