#include "App/Deploy/DeployViewParts.h"

#include "Graphics/Symbols/Icons.h"

#include <QLabel>
#include <QPushButton>

namespace vorlix::DeployViewParts {

QLabel* symbol(const QString& name, int size, Theme::Role color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(symbolPixmap(name, size, Theme::current().color(color), parent->devicePixelRatioF()));
    label->setAccessibleName(name);
    label->setFixedSize(size, size);
    return label;
}

QLabel* text(const QString& content, Theme::Role color, QWidget* parent, bool rich)
{
    auto* label = new QLabel(content, parent);
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::current().color(color));
    label->setPalette(palette);
    return label;
}

QLabel* headline(const QString& content, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = Theme::current().font(Theme::TypeSize::Body);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPushButton* linkButton(const QString& title, const QString& trailingSymbol, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    const Theme theme = Theme::current();
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, theme.color(Theme::Role::Accent));
    button->setPalette(palette);
    if (!trailingSymbol.isEmpty()) {
        button->setIcon(symbolIcon(trailingSymbol, theme.color(Theme::Role::Accent)));
        button->setLayoutDirection(Qt::RightToLeft);
    }
    button->setAccessibleName(title.trimmed());
    return button;
}

} // namespace vorlix::DeployViewParts
