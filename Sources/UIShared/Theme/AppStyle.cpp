#include "UIShared/Theme/AppStyle.h"

#include "Graphics/Symbols/Icons.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QStyleOptionToolButton>
#include <QTransform>
#include <QWidget>

namespace vorlix {

void AppStyle::install()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || dynamic_cast<AppStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new AppStyle);
}

// The style the platform would have chosen, which the proxy asks for everything else.
AppStyle::AppStyle() : QProxyStyle(QApplication::style()->name())
{ }

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    const Theme theme(widget ? widget->palette() : QApplication::palette());
    switch (standardIcon) {
    case SP_LineEditClearButton: return symbolIcon(QStringLiteral("xmark.circle.fill"), theme.color(Theme::Role::SecondaryText));
    // The button of a menu bar or tool bar whose items do not all fit.
    case SP_ToolBarHorizontalExtensionButton: return symbolIcon(QStringLiteral("chevron.right"), theme.color(Theme::Role::Text));
    case SP_ToolBarVerticalExtensionButton: {
        QIcon icon;
        for (int size : { 16, 24, 32 })
            icon.addPixmap(
                symbolPixmap(QStringLiteral("chevron.right"), size, theme.color(Theme::Role::Text)).transformed(QTransform().rotate(90)));
        return icon;
    }
    default: return QProxyStyle::standardIcon(standardIcon, option, widget);
    }
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* button = control == CC_ToolButton ? qstyleoption_cast<const QStyleOptionToolButton*>(option) : nullptr;
    if (!button) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Drawn as it is without the keyboard, then ringed: the style's own sign of focus on a tool
    // button (a raised panel on a flat one, a dotted frame over a framed one's icon, or nothing)
    // is too faint to find.
    QStyleOptionToolButton plain(*button);
    plain.state &= ~State_HasFocus;
    QProxyStyle::drawComplexControl(control, &plain, painter, widget);
    if (FocusRing::isShown(*button))
        FocusRing::draw(*painter, button->palette, button->rect, Theme::cornerRadius);
}

} // namespace vorlix
