#pragma once

#include "Base/Core/UUID.h"
#include "Base/JSON/JSONCodec.h"
#include "Platform/ObjectRuntime/IOSurface.h"
#include "StandIns/SimRuntime/AccessibilityTree.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlix::standin {

// The screen of a simulated device: its framebuffer surface and what is drawn into it. It draws
// only when something changed, at most 60 times a second, and tells its subscribers of every
// frame (its damaged rectangles) and of every new surface (a turn or a new size).
class RuntimeDisplay {
public:
    using Clock = std::chrono::steady_clock;
    struct Rect {
        int x, y, width, height;
    };

    // What an app in front shows: its name as a title, then each of its texts on a line.
    struct AppScreen {
        std::string name;
        std::vector<std::string> texts;
        bool operator==(const AppScreen&) const = default;
    };

    // `folder` is the device's private runtime folder; the screen's size is the portrait one, in
    // pixels, `scale` of them to a point.
    RuntimeDisplay(
        std::filesystem::path folder, std::uint32_t width, std::uint32_t height, std::filesystem::path dataFolder, double scale = 1);
    ~RuntimeDisplay();

    // The portrait size of a device type, from its profile in the installed system; 1206x2622
    // when it cannot be read.
    static std::pair<std::uint32_t, std::uint32_t> screenSize(const std::string& deviceType);
    // Its pixels per point, from the same profile; 1 when it cannot be read.
    static double screenScale(const std::string& deviceType);

    const std::shared_ptr<IOSurface>& surface() const { return m_surface; }
    // {"type":"surface"} for the current surface.
    JSON surfaceMessage() const;

    // 1 portrait, 2 upside down, 3 and 4 the landscapes; a change of width and height makes a new
    // surface of the next generation.
    void setOrientation(std::uint32_t code);
    void setSettings(const std::map<std::string, JSON>& settings);
    // Re-reads the home screen's layout (SpringBoard restarted).
    void reloadHomeScreen();
    // The fingers on the screen, in its pixels, each drawn as a marker; none lifts them all.
    void setTouches(std::vector<std::pair<double, double>> points);
    // Siri's overlay across the bottom of the screen, until the next home-button press.
    void setSiriShown(bool shown);
    // A moving pattern drawn at `fps` frames a second (0 stops it).
    void animate(int fps);
    // The app in front; none shows the home screen.
    void setForegroundApp(std::optional<AppScreen> app);
    // What the screen shows now, laid out as it is drawn, frames in points.
    std::vector<AccessibilityElement> accessibilityElements() const;

    // Draws a due frame; answers its damaged rectangles (none when nothing was due).
    std::vector<Rect> drawIfDue(Clock::time_point now);
    // How long the loop may sleep before the next frame is due; none when nothing is pending.
    std::optional<std::chrono::milliseconds> timeUntilDue(Clock::time_point now) const;
    std::uint64_t framesDrawn() const { return m_framesDrawn; }

private:
    void makeSurface();
    void paint(std::uint8_t* pixels, std::vector<Rect>& damage);
    // The elements in the surface's pixels: the application first, then what it shows.
    std::vector<AccessibilityElement> layout() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_dataFolder;
    std::uint32_t m_portraitWidth;
    std::uint32_t m_portraitHeight;
    double m_scale;
    std::uint32_t m_orientation = 1;
    std::uint64_t m_generation = 0;
    std::shared_ptr<IOSurface> m_surface;
    std::map<std::string, JSON> m_settings;
    std::vector<std::string> m_homeIcons;
    std::optional<AppScreen> m_foregroundApp;
    std::vector<std::pair<double, double>> m_touches;
    bool m_siriShown = false;
    bool m_dirty = true;
    bool m_fullDamage = true;
    int m_animationFps = 0;
    std::uint64_t m_animationFrame = 0;
    std::optional<Clock::time_point> m_lastFrame;
    std::uint64_t m_framesDrawn = 0;
};

} // namespace vorlix::standin
