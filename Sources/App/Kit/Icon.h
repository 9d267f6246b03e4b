#pragma once

#include "App/Kit/ProjectListItem.h"
#include "Base/Core/Data.h"

#include <QImage>
#include <QPalette>
#include <QRectF>

#include <optional>
#include <unordered_map>

class QPainter;

namespace vorlix {

class AgentProjectController;

// A project's app icon as the browser draws it, in a grid tile and a table row: the picture
// with its shadow, the recovery badge over its bottom-trailing corner and, when selected, a
// tinted outline behind it. A project without a picture of its own shows the icon composed
// from its symbol and colours; an Icon Composer icon shows its rendered preview, and the
// placeholder until there is one, as does a project whose icon has not come. Main thread only.
struct Icon {
    // What to draw: an image file's bytes, an icon composed from a symbol and colours, an Icon
    // Composer icon (the renderer's key and what to render), or nothing for the placeholder.
    struct Picture {
        std::optional<Data> imageBytes;
        // Half for a project known to have no icon of its own.
        double opacity = 1.0;
        std::optional<SymbolAppIconConfiguration> composed {};
        std::optional<std::string> composerKey {};
        std::optional<AgentAppIcon> composerIcon {};
        std::optional<AppIcon> composerRecord {};
        bool operator==(const Picture&) const = default;
    };
    struct Look {
        bool showBadges = true;
        bool isSelected = false;
        bool isRecoveryModeEnabled = false;
    };

    // Reads the item's icon: a classic project's own, an agent project's through the
    // controller (the folder on this machine, else the icon subscription).
    static Picture picture(const ProjectListItem& item, const AgentProjectController* controller);
    // The picture decoded for a square of `side` points at `pixelRatio` and clipped to the icon
    // outline; null when the bytes
    // do not decode or an Icon Composer icon has no preview yet (the placeholder is drawn then).
    static QImage decoded(const Picture& picture, double side, double pixelRatio);
    // Only the picture, decoding on the spot.
    static void paintPicture(QPainter& painter, const QRectF& square, const Picture& picture);
    // The whole icon; `image` is the decoded (and so clipped) picture or null for the placeholder.
    static void paint(QPainter& painter, const QRectF& square, const QImage& image, double opacity, const Look& look, const QPalette& palette);

    // The pictures of the entries a view shows, read and decoded once for one side; a view
    // forgets an entry's when its icon changes.
    class Cache {
    public:
        struct Entry {
            Picture picture;
            QImage image;
        };
        explicit Cache(double side) : m_side(side) { }
        const Entry& entry(const ProjectListItem& item, const AgentProjectController* controller, double pixelRatio);
        void forget(const ProjectListEntryID& id) { m_entries.erase(id); }
        // Entries waiting for an Icon Composer render that has now finished.
        void forgetRendered(const std::string& key);
        void clear() { m_entries.clear(); }

    private:
        double m_side;
        std::unordered_map<ProjectListEntryID, Entry> m_entries;
    };
};

} // namespace vorlix
