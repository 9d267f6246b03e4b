#include "UIShared/Theme/Icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace vorlix {

namespace {

// 24 × 24 outlines in the colour "currentColor".
const QHash<QString, QString>& symbols()
{
    static const QHash<QString, QString> table {
        { "magnifyingglass",
            R"(<circle cx="10" cy="10" r="6.5" fill="none" stroke="currentColor" stroke-width="2.2"/><path d="M15 15l6 6" stroke="currentColor" stroke-width="2.6" stroke-linecap="round"/>)" },
        { "xmark.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M8 8l8 8M16 8l-8 8" stroke="white" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "exclamationmark.triangle",
            R"(<path d="M12 3L22 20H2z" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linejoin="round"/><path d="M12 9v5" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="17" r="1.3" fill="currentColor"/>)" },
        { "exclamationmark.triangle.fill",
            R"(<path d="M12 2.5L22.5 20.5H1.5z" fill="currentColor" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/><path d="M12 9v5" stroke="black" stroke-opacity="0.75" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="17" r="1.3" fill="black" fill-opacity="0.75"/>)" },
        { "person.slash",
            R"(<circle cx="12" cy="8" r="4" fill="none" stroke="currentColor" stroke-width="2"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "person.crop.circle.badge.exclamationmark.fill",
            R"(<circle cx="11" cy="12" r="10" fill="currentColor"/><circle cx="11" cy="9.5" r="3.5" fill="white" fill-opacity="0.85"/><path d="M4.5 18.5c1.5-2.6 3.8-3.8 6.5-3.8s5 1.2 6.5 3.8" fill="none" stroke="white" stroke-opacity="0.85" stroke-width="2"/><circle cx="19.5" cy="5" r="4.5" fill="currentColor" stroke="white" stroke-width="1.2"/><path d="M19.5 2.8v2.6" stroke="white" stroke-width="1.5" stroke-linecap="round"/><circle cx="19.5" cy="7.3" r="0.8" fill="white"/>)" },
        { "iphone",
            R"(<rect x="7" y="2" width="10" height="20" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M10.5 4.5h3" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/>)" },
        { "ipad.landscape",
            R"(<rect x="2" y="5" width="20" height="14" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="19.5" cy="12" r="0.9" fill="currentColor"/>)" },
        { "macbook",
            R"(<rect x="4" y="5" width="16" height="11" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M1.5 19h21" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "applewatch",
            R"(<rect x="6" y="6" width="12" height="12" rx="3.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M9 6V2.5h6V6M9 18v3.5h6V18" fill="none" stroke="currentColor" stroke-width="1.8"/>)" },
        { "questionmark",
            R"(<path d="M8.5 8.5a3.5 3.5 0 1 1 5 3.2c-1 .5-1.5 1.2-1.5 2.3v1" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="19" r="1.3" fill="currentColor"/>)" },
        { "square.and.arrow.up",
            R"(<path d="M8 10H5v11h14V10h-3" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M12 15V2.5M8 6.5l4-4 4 4" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "trash",
            R"(<path d="M4 6h16M9.5 6V3.5h5V6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M6 6l1 15h10l1-15" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "shield.lefthalf.filled",
            R"(<path d="M12 2.5l8 3v6c0 5-3.5 8.5-8 10-4.5-1.5-8-5-8-10v-6z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M12 2.5v19c-4.5-1.5-8-5-8-10v-6z" fill="currentColor"/>)" },
        { "github",
            R"(<path d="M12 2a10 10 0 0 0-3.2 19.5c.5.1.7-.2.7-.5v-1.8c-2.8.6-3.4-1.2-3.4-1.2-.5-1.2-1.1-1.5-1.1-1.5-.9-.6.1-.6.1-.6 1 .1 1.5 1 1.5 1 .9 1.5 2.3 1.1 2.9.8.1-.6.3-1.1.6-1.3-2.2-.3-4.6-1.1-4.6-5 0-1.1.4-2 1-2.7-.1-.3-.4-1.3.1-2.7 0 0 .8-.3 2.7 1a9.4 9.4 0 0 1 5 0c1.9-1.3 2.7-1 2.7-1 .5 1.4.2 2.4.1 2.7.6.7 1 1.6 1 2.7 0 3.9-2.3 4.7-4.6 5 .4.3.7.9.7 1.9V21c0 .3.2.6.7.5A10 10 0 0 0 12 2z" fill="currentColor"/>)" },
        { "plus",
            R"(<path d="M12 4v16M4 12h16" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/>)" },
        { "sidebar.left",
            R"(<rect x="2.5" y="4" width="19" height="16" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M9 4v16" stroke="currentColor" stroke-width="2"/>)" },
        { "arrow.up.arrow.down",
            R"(<path d="M8 20V4M4 8l4-4 4 4M16 4v16M12 16l4 4 4-4" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "bolt.fill",
            R"(<path d="M13.5 2L5 13.5h6L9.5 22 19 10h-6z" fill="currentColor" stroke="currentColor" stroke-width="1" stroke-linejoin="round"/>)" },
        { "app",
            R"(<rect x="3" y="3" width="18" height="18" rx="5" fill="none" stroke="currentColor" stroke-width="2"/>)" },
        { "hourglass",
            R"(<path d="M6 2.5h12M6 21.5h12" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M7.5 2.5c0 5 9 6 9 9.5s-9 4.5-9 9.5M16.5 2.5c0 5-9 6-9 9.5s9 4.5 9 9.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "clock.arrow.trianglehead.counterclockwise.rotate.90",
            R"(<path d="M4.5 12a8 8 0 1 0 2.3-5.6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M3.5 3.5v4h4" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M12.5 8v4.5l3 2" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "doc",
            R"(<path d="M6 2h8l5 5v15H6z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M14 2v5h5" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
    };
    return table;
}

} // namespace

bool hasSymbol(const QString& name)
{
    return symbols().contains(name);
}

QPixmap symbolPixmap(const QString& name, int size, const QColor& color, double devicePixelRatio)
{
    const int pixels = static_cast<int>(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    const auto found = symbols().find(name);
    if (found != symbols().end()) {
        QString body = *found;
        body.replace("currentColor", color.name(QColor::HexRgb));
        const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" opacity="%1">%2</svg>)").arg(color.alphaF()).arg(body);
        QSvgRenderer renderer(svg.toUtf8());
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& color)
{
    QIcon icon;
    for (int size : { 16, 24, 32 })
        icon.addPixmap(symbolPixmap(name, size, color));
    return icon;
}

} // namespace vorlix
