#include "StandIns/XcodeTools/Actool.h"

#include "Base/JSON/JSONCodec.h"
#include "Base/Files/PathSafety.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace vorlix {

namespace {

namespace fs = std::filesystem;

constexpr int failureStatus = 1;
constexpr int usageStatus = 64;
// The canvas of an Icon Composer document, in points.
constexpr int canvas = 1024;
// A layer's picture is the document's: it may claim any size, and decoding is held to this.
constexpr int allocationLimitMegabytes = 64;

struct Output {
    std::string suffix;
    int pixels;
};
const Output outputs[] = {
    { "60x60@2x.png", 120 },
    { "76x76@2x~ipad.png", 152 },
    { "83.5x83.5@2x~ipad.png", 167 },
};

int fail(const std::string& text, int status = failureStatus)
{
    const std::string line = "actool: error: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

// "srgb:r,g,b,a", "display-p3:r,g,b,a" (drawn as sRGB), "extended-gray:w,a" or "gray:w,a".
std::optional<QColor> colourOf(const JSON& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string text = value.get<std::string>();
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const std::string space = text.substr(0, colon);
    std::vector<double> components;
    std::string rest = text.substr(colon + 1);
    for (std::size_t start = 0; start <= rest.size();) {
        const auto comma = rest.find(',', start);
        const std::string piece = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        try {
            components.push_back(std::clamp(std::stod(piece), 0.0, 1.0));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if ((space == "gray" || space == "extended-gray") && components.size() == 2)
        return QColor::fromRgbF(float(components[0]), float(components[0]), float(components[0]), float(components[1]));
    if (components.size() == 4)
        return QColor::fromRgbF(float(components[0]), float(components[1]), float(components[2]), float(components[3]));
    return std::nullopt;
}

// The document's fill: a solid colour, an automatic gradient of one colour, or the platform's
// default light grey gradient.
void paintFill(QPainter& painter, const JSON& document)
{
    const QRectF all(0, 0, canvas, canvas);
    QColor colour(235, 235, 240);
    bool gradient = true;
    if (const auto fill = document.find("fill"); fill != document.end() && fill->is_object()) {
        if (auto solid = fill->find("solid"); solid != fill->end()) {
            if (auto parsed = colourOf(*solid)) {
                colour = *parsed;
                gradient = false;
            }
        } else if (auto automatic = fill->find("automatic-gradient"); automatic != fill->end()) {
            if (auto parsed = colourOf(*automatic))
                colour = *parsed;
        } else if (auto linear = fill->find("linear-gradient"); linear != fill->end() && linear->is_array() && !linear->empty()) {
            if (auto parsed = colourOf(linear->front()))
                colour = *parsed;
        }
    }
    if (!gradient) {
        painter.fillRect(all, colour);
        return;
    }
    QLinearGradient shade(all.topLeft(), all.bottomLeft());
    shade.setColorAt(0, colour.lighter(115));
    shade.setColorAt(1, colour);
    painter.fillRect(all, shade);
}

double numberIn(const JSON& object, const char* key, double fallback)
{
    if (!object.is_object())
        return fallback;
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : fallback;
}

// One layer's picture, centred on the canvas at its own size times its scale, moved by its
// translation. Pictures outside the document, or that cannot be read, stop the compile.
std::optional<std::string> paintLayer(QPainter& painter, const fs::path& assets, const JSON& layer, double groupOpacity)
{
    if (!layer.is_object() || layer.value("hidden", false))
        return std::nullopt;
    const auto name = layer.find("image-name");
    if (name == layer.end() || !name->is_string())
        return std::nullopt;
    const std::string imageName = name->get<std::string>();
    const auto file = PathSafety::resolveBeneath(assets, imageName);
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error))
        return "the layer picture \"" + imageName + "\" is missing from the document";
    const JSON position = layer.value("position", JSON::object());
    const double scale = numberIn(position, "scale", 1.0);
    double dx = 0, dy = 0;
    if (const auto t = position.find("translation-in-points"); t != position.end() && t->is_array() && t->size() == 2 && (*t)[0].is_number()
        && (*t)[1].is_number()) {
        dx = (*t)[0].get<double>();
        dy = (*t)[1].get<double>();
    }
    painter.save();
    painter.setOpacity(groupOpacity * numberIn(layer, "opacity", 1.0));
    const QString path = QString::fromStdString(file->string());
    if (file->extension() == ".svg") {
        QSvgRenderer svg(path);
        if (!svg.isValid()) {
            painter.restore();
            return "the layer picture \"" + imageName + "\" is not a readable SVG";
        }
        const QSizeF natural = svg.defaultSize().isEmpty() ? QSizeF(canvas, canvas) : QSizeF(svg.defaultSize());
        const QSizeF size = natural * scale;
        svg.render(&painter, QRectF(QPointF(canvas / 2.0 - size.width() / 2 + dx, canvas / 2.0 - size.height() / 2 + dy), size));
    } else {
        QImageReader reader(path);
        reader.setAllocationLimit(allocationLimitMegabytes);
        const QImage image = reader.read();
        if (image.isNull()) {
            painter.restore();
            return "the layer picture \"" + imageName + "\" cannot be read";
        }
        const QSizeF size = QSizeF(image.size()) * scale;
        painter.drawImage(QRectF(QPointF(canvas / 2.0 - size.width() / 2 + dx, canvas / 2.0 - size.height() / 2 + dy), size), image);
    }
    painter.restore();
    return std::nullopt;
}

std::optional<JSON> readDocument(const fs::path& icon, std::string& failure)
{
    std::ifstream in(icon / "icon.json", std::ios::binary);
    if (!in) {
        failure = "the document has no icon.json";
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    JSON document = JSON::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        failure = "icon.json is not a JSON object";
        return std::nullopt;
    }
    return document;
}

bool writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

} // namespace

int actool(const std::vector<std::string>& arguments)
{
    std::optional<std::string> output, appIcon, partialPlist, platform, minimumTarget, document;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto take = [&](std::optional<std::string>& into) {
            if (i + 1 >= arguments.size())
                return false;
            into = arguments[++i];
            return true;
        };
        bool known = true;
        if (argument == "--compile")
            known = take(output);
        else if (argument == "--app-icon")
            known = take(appIcon);
        else if (argument == "--output-partial-info-plist")
            known = take(partialPlist);
        else if (argument == "--platform")
            known = take(platform);
        else if (argument == "--minimum-deployment-target")
            known = take(minimumTarget);
        else if (!argument.starts_with("-") && !document)
            document = argument;
        else
            known = false;
        if (!known)
            return fail("unknown or incomplete argument \"" + argument + "\"", usageStatus);
    }
    if (!output || !appIcon || !partialPlist || !document)
        return fail("--compile, --app-icon, --output-partial-info-plist and an Icon Composer document are required", usageStatus);
    if (!PathSafety::isSingleComponent(*appIcon))
        return fail("the app icon name \"" + *appIcon + "\" is not a single name", usageStatus);

    const fs::path icon = *document;
    std::error_code error;
    if (icon.extension() != ".icon" || !fs::is_directory(icon, error))
        return fail("\"" + icon.string() + "\" is not an Icon Composer document");
    std::string failure;
    const auto parsed = readDocument(icon, failure);
    if (!parsed)
        return fail(failure);

    // Qt draws SVG and text only with a GUI application; an offscreen one needs no display.
    std::optional<QGuiApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 3;
        static char name[] = "actool", platformOption[] = "-platform", offscreen[] = "offscreen";
        static char* argv[] = { name, platformOption, offscreen, nullptr };
        application.emplace(argc, argv);
    }

    QImage picture(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        paintFill(painter, *parsed);
        // The first group and layer are in front: drawn last.
        const JSON groups = parsed->value("groups", JSON::array());
        if (groups.is_array()) {
            for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
                if (!group->is_object() || group->value("hidden", false))
                    continue;
                const JSON layers = group->value("layers", JSON::array());
                if (!layers.is_array())
                    continue;
                for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
                    if (auto problem = paintLayer(painter, icon / "Assets", *layer, numberIn(*group, "opacity", 1.0)))
                        return fail(*problem);
            }
        }
    }

    const fs::path out = *output;
    fs::create_directories(out, error);
    if (error)
        return fail("cannot create \"" + out.string() + "\": " + error.message());
    JSON files = JSON::array();
    for (const auto& [suffix, pixels] : outputs) {
        const std::string name = *appIcon + suffix;
        const QImage scaled = picture.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.save(QString::fromStdString((out / name).string()), "PNG"))
            return fail("cannot write \"" + (out / name).string() + "\"");
        files.push_back(name.substr(0, name.size() - 4));
    }
    if (!writeText(out / "Assets.car", "stand-in compiled asset catalogue\n"))
        return fail("cannot write \"" + (out / "Assets.car").string() + "\"");
    const JSON plist { { "CFBundleIcons",
        { { "CFBundlePrimaryIcon", { { "CFBundleIconFiles", files }, { "CFBundleIconName", *appIcon } } } } } };
    if (!writeText(*partialPlist, propertyListXML(plist)))
        return fail("cannot write \"" + *partialPlist + "\"");
    return 0;
}

} // namespace vorlix
