#include "UIShared/Theme/FontPreload.h"

#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStringLiteral>

#include <fontconfig/fontconfig.h>

namespace vorlix::FontPreload {

Configuration::Configuration() : m_reading(Thread([] { FcInit(); }))
{ }

Configuration::~Configuration()
{
    wait();
}

void Configuration::wait()
{
    m_reading.join();
}

void loadThemeFaces()
{
    const Theme theme(QApplication::palette());
    for (const Theme::TypeSize size :
        { Theme::TypeSize::Body, Theme::TypeSize::Callout, Theme::TypeSize::Footnote, Theme::TypeSize::Title }) {
        const QFontMetricsF metrics(theme.font(size));
        // A measured word loads the face's shaping as well as its metrics.
        (void)metrics.horizontalAdvance(QStringLiteral("Home"));
    }
}

} // namespace vorlix::FontPreload
