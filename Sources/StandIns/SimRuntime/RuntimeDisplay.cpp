/*
 * Draws the screen of a simulated device into a surface backed by a file, which others find
 * through surfaceMessage. The setters record new state and mark the picture dirty; nothing is
 * painted until drawIfDue finds that a frame is due, at most sixty times a second. It then paints
 * and returns the rectangles that changed. The same layout serves painting and the accessibility
 * elements, so both agree on where things are. Turning between portrait and landscape replaces the
 * surface with one of a new generation.
 */
#include "StandIns/SimRuntime/RuntimeDisplay.h"

#include "Foundation/PropertyList/PropertyListFile.h"
#include "StandIns/SimFrameworks/StandInFrameworks.h"
#include "StandIns/XcodeTools/XcodeTools.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorlix::standin {

namespace {

namespace fs = std::filesystem;

// A screen refreshes at most 60 times a second: a frame lasts a sixtieth of a second, not a
// whole number of milliseconds (16 ms would draw 62.5 frames a second).
constexpr std::chrono::nanoseconds shortestFrame { 1'000'000'000 / 60 };

// Falls back if the domain is missing, is not an object, lacks the key or holds another type
// there, so a malformed setting never stops the drawing.
std::string textSetting(
    const std::map<std::string, JSON>& settings, const std::string& domain, const std::string& key, const std::string& fallback)
{
    const auto it = settings.find(domain);
    if (it == settings.end() || !it->second.is_object())
        return fallback;
    const auto value = it->second.find(key);
    return value != it->second.end() && value->is_string() ? value->get<std::string>() : fallback;
}

// Like textSetting, but accepts integers only: a setting stored as true, "1" or 1.0 gives the
// fallback.
std::int64_t numberSetting(
    const std::map<std::string, JSON>& settings, const std::string& domain, const std::string& key, std::int64_t fallback)
{
    const auto it = settings.find(domain);
    if (it == settings.end() || !it->second.is_object())
        return fallback;
    const auto value = it->second.find(key);
    return value != it->second.end() && value->is_number_integer() ? value->get<std::int64_t>() : fallback;
}

} // namespace

// A scale that is not finite or is below 1 becomes 1, which lets accessibilityElements divide by
// it without a check. The surface is made here, so the other methods can count on having one.
RuntimeDisplay::RuntimeDisplay(fs::path folder, std::uint32_t width, std::uint32_t height, fs::path dataFolder, double scale)
    : m_folder(std::move(folder))
    , m_dataFolder(std::move(dataFolder))
    , m_portraitWidth(width)
    , m_portraitHeight(height)
    , m_scale(std::isfinite(scale) && scale >= 1 ? scale : 1)
{
    reloadHomeScreen();
    makeSurface();
}

RuntimeDisplay::~RuntimeDisplay()
{
    if (m_surface) {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ignored;
        fs::remove(m_surface->path(), ignored);
    }
}

namespace {

// Nothing comes back if a step fails: no developer directory, no bundle for the device type, or a
// profile that is not a dictionary. The callers then use their own defaults.
std::optional<JSON> screenProfile(const std::string& deviceType)
{
    const auto developer = activeDeveloperDirectory();
    const auto bundle = developer ? deviceTypeBundle(*developer, deviceType) : std::nullopt;
    if (!bundle)
        return std::nullopt;
    auto profile = readPropertyListFile(*bundle / "Contents" / "Resources" / "profile.plist");
    if (!profile || !profile->is_object())
        return std::nullopt;
    return profile;
}

} // namespace

double RuntimeDisplay::screenScale(const std::string& deviceType)
{
    const auto profile = screenProfile(deviceType);
    // Without a profile the iterator is only a placeholder; the test below checks the profile
    // first and so never touches it.
    const auto scale = profile ? profile->find("mainScreenScale") : JSON::const_iterator();
    if (!profile || scale == profile->end() || !scale->is_number())
        return 1;
    const double value = scale->get<double>();
    return std::isfinite(value) && value >= 1 ? value : 1;
}

std::pair<std::uint32_t, std::uint32_t> RuntimeDisplay::screenSize(const std::string& deviceType)
{
    constexpr std::pair<std::uint32_t, std::uint32_t> fallback { 1206, 2622 };
    const auto profile = screenProfile(deviceType);
    if (!profile)
        return fallback;
    const auto width = profile->value("mainScreenWidth", 0);
    const auto height = profile->value("mainScreenHeight", 0);
    // Checked while still signed, because a negative size cast to unsigned would become a huge
    // one. One bad side discards both, so the sides always come from the same source.
    if (width <= 0 || height <= 0 || width > int(IOSurface::maximumDimension) || height > int(IOSurface::maximumDimension))
        return fallback;
    return { std::uint32_t(width), std::uint32_t(height) };
}

// Each call uses a new generation and thus a new file name, so the new surface never shares a file
// with the one it replaces. It reads m_orientation, which has to be set before the call. For a
// 1206 by 2622 screen, codes 3 and 4 give 2622 by 1206.
void RuntimeDisplay::makeSurface()
{
    const bool landscape = m_orientation == 3 || m_orientation == 4;
    const std::uint32_t width = landscape ? m_portraitHeight : m_portraitWidth;
    const std::uint32_t height = landscape ? m_portraitWidth : m_portraitHeight;
    const std::uint64_t generation = ++m_generation;
    const fs::path path = m_folder / ("framebuffer-" + std::to_string(generation));
    std::error_code ignored;
    // Clears away a file of the same name that may be left in the folder; if there is none, the
    // error is ignored.
    fs::remove(path, ignored);
    auto made = IOSurface::create(path, width, height, generation);
    // The old file goes from the folder only; whoever maps it keeps its pixels until they let go.
    if (m_surface)
        fs::remove(m_surface->path(), ignored);
    m_surface = std::move(made);
    m_dirty = true;
    // A new surface holds nothing of the old picture, so the next frame has to cover all of it.
    m_fullDamage = true;
}

JSON RuntimeDisplay::surfaceMessage() const
{
    return { { "type", "surface" }, { "path", m_surface->path().string() }, { "generation", m_surface->generation() },
        { "width", m_surface->width() }, { "height", m_surface->height() } };
}

// Only a change between portrait and landscape needs a new surface. Going from 1 to 2 or from 3 to
// 4 keeps the file and its generation, and just asks for a full repaint.
void RuntimeDisplay::setOrientation(std::uint32_t code)
{
    const bool wasLandscape = m_orientation == 3 || m_orientation == 4;
    const bool landscape = code == 3 || code == 4;
    m_orientation = code;
    if (wasLandscape != landscape)
        makeSurface();
    m_dirty = true;
    m_fullDamage = true;
}

void RuntimeDisplay::setSettings(const std::map<std::string, JSON>& settings)
{
    m_settings = settings;
    m_dirty = true;
    m_fullDamage = true;
}

// Flattens the pages into one list in file order. The old list is cleared first, so a missing or
// unreadable file leaves a home screen without icons; entries that are not strings are skipped.
void RuntimeDisplay::reloadHomeScreen()
{
    m_homeIcons.clear();
    const auto state = readPropertyListFile(m_dataFolder / "Library" / "SpringBoard" / "IconState.plist");
    if (state && state->is_object())
        if (const auto lists = state->find("iconLists"); lists != state->end() && lists->is_array())
            for (const JSON& page : *lists)
                if (page.is_array())
                    for (const JSON& icon : page)
                        if (icon.is_string())
                            m_homeIcons.push_back(icon.get<std::string>());
    m_dirty = true;
    m_fullDamage = true;
}

void RuntimeDisplay::setTouches(std::vector<std::pair<double, double>> points)
{
    // Unchanged points cost no frame, so repeated reports of a resting finger do not cause a
    // repaint.
    if (points == m_touches)
        return;
    m_touches = std::move(points);
    m_dirty = true;
    m_fullDamage = true;
}

void RuntimeDisplay::setSiriShown(bool shown)
{
    if (shown == m_siriShown)
        return;
    m_siriShown = shown;
    m_dirty = true;
    m_fullDamage = true;
}

// Rates outside 0 to 60 are clamped, and 0 stops the animation. Full damage is not needed for
// that: paint redraws everything when the rate is 0, which also removes the last band.
void RuntimeDisplay::animate(int fps)
{
    m_animationFps = std::clamp(fps, 0, 60);
    m_dirty = true;
}

void RuntimeDisplay::setForegroundApp(std::optional<AppScreen> app)
{
    if (app == m_foregroundApp)
        return;
    m_foregroundApp = std::move(app);
    m_dirty = true;
    m_fullDamage = true;
}

namespace {

// The grid every screen is laid out on: a unit of a twentieth of the shorter side, a status
// bar two units high.
struct Grid {
    // For 1206 by 2622 the unit is 60, the bar 120 and a cell 301 pixels. The lower bound of 1
    // keeps sizes above zero on a screen whose shorter side is under 20 pixels.
    int width, height, unit, bar;
    Grid(int w, int h) : width(w), height(h), unit(std::max(1, std::min(w, h) / 20)), bar(unit * 2) { }
    // An app's title line, below the status bar.
    QRect title() const { return QRect(unit, bar * 2, width - unit * 2, unit * 2); }
    int cell() const { return width / 4; }
};

// The home screen's name for an app: the last part of its identifier.
QString iconName(const std::string& identifier)
{
    return QString::fromStdString(identifier).section('.', -1);
}

} // namespace

// Positions are in pixels of the current surface, so they follow the orientation. The first
// element spans the whole screen and names the app in front, or SpringBoard for the home screen.
std::vector<AccessibilityElement> RuntimeDisplay::layout() const
{
    using Role = AccessibilityElement::Role;
    const Grid grid(int(m_surface->width()), int(m_surface->height()));
    std::vector<AccessibilityElement> elements;
    elements.push_back(
        { Role::application, m_foregroundApp ? m_foregroundApp->name : "SpringBoard", 0, 0, double(grid.width), double(grid.height) });
    if (m_foregroundApp) {
        // A line per text below the title; what does not fit on the screen is not shown.
        int y = grid.title().bottom() + 1 + grid.unit;
        for (const std::string& text : m_foregroundApp->texts) {
            if (y + grid.unit * 2 > grid.height)
                break;
            elements.push_back(
                { Role::staticText, text, double(grid.unit), double(y), double(grid.width - grid.unit * 2), double(grid.unit * 2) });
            y += grid.unit * 2;
        }
        return elements;
    }
    // One labelled tile per icon, four to a row.
    const int cell = grid.cell();
    // With a cell of 301 and a unit of 60, icon 5 is the second in the second row: x = 301, y =
    // 240 + 361 = 601. Its height of 200 + 120 takes in the tile and the label below it.
    for (std::size_t i = 0; i < m_homeIcons.size(); ++i) {
        const int x = int(i % 4) * cell;
        const int y = grid.bar * 2 + int(i / 4) * (cell + grid.unit);
        if (y + cell > grid.height)
            break;
        elements.push_back({ Role::button, iconName(m_homeIcons[i]).toStdString(), double(x), double(y), double(cell),
            double(cell * 2 / 3 + grid.unit * 2) });
    }
    return elements;
}

// Converts the layout from pixels to points: at a scale of 3, a width of 1206 is reported as 402.
// The painted picture keeps the pixel values and the unchanged labels.
std::vector<AccessibilityElement> RuntimeDisplay::accessibilityElements() const
{
    std::vector<AccessibilityElement> elements = layout();
    for (AccessibilityElement& element : elements) {
        element.label = accessibilitytree::displayLabel(element.label);
        element.x /= m_scale;
        element.y /= m_scale;
        element.width /= m_scale;
        element.height /= m_scale;
    }
    return elements;
}

// No value means that nothing is waiting, so a caller may sleep until something else happens; zero
// means draw now. While an animation runs, other changes wait for its next frame, at 10 frames a
// second up to 100 ms.
std::optional<std::chrono::milliseconds> RuntimeDisplay::timeUntilDue(Clock::time_point now) const
{
    if (!m_dirty && m_animationFps == 0)
        return std::nullopt;
    const std::chrono::nanoseconds interval = m_animationFps > 0 ? std::chrono::nanoseconds(1'000'000'000 / m_animationFps) : shortestFrame;
    // The first frame has no predecessor to keep a distance from.
    if (!m_lastFrame)
        return std::chrono::milliseconds(0);
    const auto due = *m_lastFrame + std::max(interval, shortestFrame);
    // Rounded up, so that a loop sleeping this long never wakes before the frame is due.
    return due <= now ? std::chrono::milliseconds(0) : std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

std::vector<RuntimeDisplay::Rect> RuntimeDisplay::drawIfDue(Clock::time_point now)
{
    const auto wait = timeUntilDue(now);
    if (!wait || wait->count() > 0)
        return {};
    // Counted before painting, because paint clears the band of the frame before this one and
    // draws that of the current number. The count is therefore at least 1 whenever a band is
    // drawn.
    if (m_animationFps > 0)
        ++m_animationFrame;
    std::vector<Rect> damage;
    m_surface->draw([&](std::uint8_t* pixels) { paint(pixels, damage); });
    // The next frame is timed from this moment, not from when this one was due, so a late frame is
    // not followed by a burst to catch up.
    m_lastFrame = now;
    // The flags are cleared only after painting, since paint reads m_fullDamage to choose between
    // the whole screen and the band alone.
    m_dirty = false;
    m_fullDamage = false;
    ++m_framesDrawn;
    return damage;
}

void RuntimeDisplay::paint(std::uint8_t* pixels, std::vector<Rect>& damage)
{
    const int width = int(m_surface->width());
    const int height = int(m_surface->height());
    // The image wraps the surface's memory without copying, so the pixels must stay valid until
    // the painter is done. The row length is passed along because rows may be longer than their
    // visible pixels.
    QImage image(pixels, width, height, int(m_surface->bytesPerRow()), QImage::Format_RGB32);
    QPainter painter(&image);
    // Mode 2 is dark; a missing setting counts as 1, light. Increased contrast changes only the
    // background, to pure black or white.
    const bool dark = numberSetting(m_settings, "com.apple.uikitservices.userInterfaceStyleMode", "UserInterfaceStyleMode", 1) == 2;
    const bool contrast = numberSetting(m_settings, "com.apple.Accessibility", "IncreaseContrast", 0) == 1;
    const QColor background
        = dark ? (contrast ? QColor(0, 0, 0) : QColor(28, 28, 30)) : (contrast ? QColor(255, 255, 255) : QColor(242, 242, 247));
    const QColor foreground = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);

    const Grid grid(width, height);
    const int unit = grid.unit;
    const int bar = grid.bar;
    // While animating, frames without full damage skip this part and touch only the band. With no
    // animation, every frame is a full one.
    if (m_fullDamage || m_animationFps == 0) {
        painter.fillRect(0, 0, width, height, background);
        QFont font("DejaVu Sans");
        font.setPixelSize(unit);
        painter.setFont(font);
        painter.setPen(foreground);
        // Status bar: the time on the left, the battery on the right.
        const std::string time = textSetting(m_settings, "com.apple.springboard.statusBarOverrides", "timeString", "9:41");
        painter.drawText(QRect(unit, 0, width / 2, bar), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(time));
        // The battery, full: a body and its cap drawn in units of the screen, not in pixels, so
        // that it stays a battery where the preview shows the screen small; a unit in from the
        // corner, which the display rounds off.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(foreground);
        // For a unit of 60 on a width of 1206 the body starts at x = 966, y = 30 and is 120 by 60.
        // The cap is 10 wide and a third of the body's height.
        const QRect battery(width - unit * 4, bar / 4, unit * 2, bar / 2);
        painter.drawRoundedRect(battery, unit / 4.0, unit / 4.0);
        const int cap = std::max(1, unit / 6);
        painter.drawRect(battery.right() + 1 + cap / 2, battery.top() + battery.height() / 3, cap, battery.height() / 3);
        painter.restore();
        // The app in front, or the home screen, where the accessibility layout puts them.
        const auto elements = layout();
        if (m_foregroundApp) {
            // The title is not an element of its own in the layout, so it is drawn here from the
            // grid. The bold font is set before the text is shortened, so that the width is
            // measured in the font it is drawn in.
            QFont bold = font;
            bold.setBold(true);
            painter.setFont(bold);
            painter.drawText(grid.title(), Qt::AlignVCenter | Qt::AlignLeft,
                painter.fontMetrics().elidedText(QString::fromStdString(m_foregroundApp->name), Qt::ElideRight, grid.title().width()));
            painter.setFont(font);
        }
        const int cell = grid.cell();
        for (const AccessibilityElement& element : elements) {
            // Nothing is lost in the conversion: layout computes in whole pixels and only stores
            // them as doubles.
            const QRect frame(int(element.x), int(element.y), int(element.width), int(element.height));
            if (element.role == AccessibilityElement::Role::staticText) {
                painter.drawText(frame, Qt::AlignVCenter | Qt::AlignLeft,
                    painter.fontMetrics().elidedText(QString::fromStdString(element.label), Qt::ElideRight, frame.width()));
            } else if (element.role == AccessibilityElement::Role::button) {
                // The tile is two thirds of a cell with a sixth free on either side, which centres
                // it: for a cell of 301 it is 200 wide and starts 50 in. The label is centred over
                // the full cell.
                painter.fillRect(frame.x() + cell / 6, frame.y(), cell * 2 / 3, cell * 2 / 3, QColor(10, 132, 255));
                painter.drawText(
                    QRect(frame.x(), frame.y() + cell * 2 / 3, cell, unit * 2), Qt::AlignCenter, QString::fromStdString(element.label));
            }
        }
        // Drawn after the app or the icons, so that it covers them at the lower edge; the touch
        // discs come later still and stay visible on top.
        if (m_siriShown)
            painter.fillRect(0, height - bar * 2, width, bar * 2, QColor(191, 90, 242));
        // A grey disc under each finger, as the device's touch indicators show them.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        for (const auto& [x, y] : m_touches)
            painter.drawEllipse(QPointF(x, y), unit, unit);
        painter.setBrush(Qt::NoBrush);
        damage.push_back({ 0, 0, width, height });
    }
    if (m_animationFps > 0) {
        // A band that moves down a little every frame: old band cleared, new band drawn.
        const int band = std::max(1, height / 40);
        // The range of the band's top edge, chosen so that the band neither enters the status bar
        // nor runs past the bottom. For a height of 2622 and a bar of 120, the band is 65 and the
        // range 2437.
        const int span = std::max(1, height - bar - band);
        // With a band of 65 the step is 33, so frame 1 moves it from 120 to 153. Both positions
        // wrap by the same rule, so the old band is found after a jump to the top as well: frame
        // 74 clears 2529 and draws at 125.
        const int previous = bar + int(((m_animationFrame - 1) * std::uint64_t(band / 2 + 1)) % std::uint64_t(span));
        const int next = bar + int((m_animationFrame * std::uint64_t(band / 2 + 1)) % std::uint64_t(span));
        // The clearing has to come first: the step is smaller than the band, so the two overlap,
        // and the other order would erase part of the new band.
        painter.fillRect(0, previous, width, band, background);
        // The remainder keeps the hue from 0 to 359, the range fromHsv accepts.
        painter.fillRect(0, next, width, band, QColor::fromHsv(int(m_animationFrame * 7 % 360), 200, 230));
        damage.push_back({ 0, previous, width, band });
        damage.push_back({ 0, next, width, band });
    }
}

} // namespace vorlix::standin
