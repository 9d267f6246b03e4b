#include "ProjectProtocol/LocalFiles/LocalProjectAppIconResolver.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QColor>
#include <QImage>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// Encodes a plain image at run time, so the tests need no image files of their own. A format that
// Qt cannot write throws here instead of giving empty bytes that would confuse the cases.
std::string encodedImage(const char* format)
{
    QImage image(64, 64, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before it is encoded.
    image.fill(QColor(30, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error(std::string("cannot encode ") + format);
    return bytes.toStdString();
}

// The stream is a temporary that closes at the end of its statement, so the whole file is on disk
// before the resolver reads it. Binary mode keeps the image bytes unchanged on every platform.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

Data bytesOf(const std::string& text)
{
    return Data(text.begin(), text.end());
}

TEST(LocalProjectAppIconResolver, LoadsOnlyImagesThatDecodeAndLeavesIconDocumentsUnread)
{
    const auto png = encodedImage("PNG");
    const auto jpeg = encodedImage("JPEG");
    const std::string catalogIcon = "App/Assets.xcassets/AppIcon.appiconset/Icon.png";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        // The importer's answer for a folder without "Project.json"; "throw" makes it fail.
        std::optional<std::string> importerAnswer;
        enum class Expect { none, image, iconComposer } expect;
        std::string iconFile;
    };
    using Expect = Case::Expect;
    // Finding an image is not enough, it must decode: half a PNG gives no icon. The catalog is
    // used only beside "Project.json"; in "imported without an icon" a good catalog image is
    // there, but the importer's empty answer stands.
    const std::vector<Case> cases {
        { "catalog png", { { "Project.json", "{}" }, { catalogIcon, png } }, std::nullopt, Expect::image, catalogIcon },
        { "catalog file that is no image", { { "Project.json", "{}" }, { catalogIcon, "not an image" } }, std::nullopt, Expect::none, "" },
        { "catalog png cut short", { { "Project.json", "{}" }, { catalogIcon, png.substr(0, png.size() / 2) } }, std::nullopt, Expect::none,
            "" },
        // A JPEG under a ".png" name still loads: the content decides, not the name.
        { "catalog jpeg named png", { { "Project.json", "{}" }, { catalogIcon, jpeg } }, std::nullopt, Expect::image, catalogIcon },
        { "icon document wins, unread", { { "Project.json", "{}" }, { "AppIcon.icon/icon.json", "{ broken" }, { catalogIcon, png } },
            std::nullopt, Expect::iconComposer, "AppIcon.icon" },
        { "imported jpeg", { { "Art/Icon.jpg", jpeg } }, "Art/Icon.jpg", Expect::image, "Art/Icon.jpg" },
        { "imported without an icon", { { catalogIcon, png } }, std::nullopt, Expect::none, "" },
        { "importer fails", { { "Art/Icon.png", png } }, "throw", Expect::none, "" },
        { "imported file missing", {}, "Art/Gone.png", Expect::none, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, named after it, so no icon is left over for the next
        // one.
        const auto folder = test::temporaryRoot() / c.name;
        // Needed for the case that writes no files, whose folder would otherwise not exist.
        fs::create_directories(folder);
        for (const auto& [file, bytes] : c.files)
            writeFile(folder / file, bytes);
        const LocalProjectAppIconResolver resolver { folder,
            [answer = c.importerAnswer](const fs::path& project) -> std::optional<fs::path> {
                // An empty optional never equals a text, so a case without an answer passes on to
                // the next check.
                if (answer == "throw")
                    throw std::runtime_error("unreadable project");
                if (!answer)
                    return std::nullopt;
                return project / *answer;
            } };
        // The importer's exception must not come out of this call: in "importer fails" the
        // expected answer is no icon.
        const auto icon = resolver.appIcon();
        switch (c.expect) {
        case Expect::none: EXPECT_EQ(icon, std::nullopt); break;
        // The icon carries the file's bytes as they are on disk, not an image encoded again.
        case Expect::image: EXPECT_EQ(icon, (AgentAppIcon { AgentAppIcon::Image { bytesOf(test::readFile(folder / c.iconFile)) } })); break;
        // Only the document's path is returned, which is why broken JSON inside it makes no
        // difference.
        case Expect::iconComposer: EXPECT_EQ(icon, (AgentAppIcon { AgentAppIcon::IconComposer { folder / c.iconFile } })); break;
        }
    }
}

} // namespace
} // namespace vorlix
