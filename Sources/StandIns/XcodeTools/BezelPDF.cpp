#include "StandIns/XcodeTools/BezelPDF.h"

#include "Base/Core/Error.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlix {

namespace {

// The control-point distance that makes a cubic curve the closest fit to a quarter circle.
constexpr double kappa = 0.5522847498;

// A rounded rectangle in PDF coordinates (y up), clockwise from the bottom edge's left end.
std::string roundedRectangle(double x, double y, double width, double height, double radius)
{
    const double k = radius * kappa;
    const double right = x + width;
    const double top = y + height;
    std::string out;
    out += fmt::format("{:.3f} {:.3f} m\n", x + radius, y);
    out += fmt::format("{:.3f} {:.3f} l\n", right - radius, y);
    out += fmt::format("{:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c\n", right - radius + k, y, right, y + radius - k, right, y + radius);
    out += fmt::format("{:.3f} {:.3f} l\n", right, top - radius);
    out += fmt::format("{:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c\n", right, top - radius + k, right - radius + k, top, right - radius, top);
    out += fmt::format("{:.3f} {:.3f} l\n", x + radius, top);
    out += fmt::format("{:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c\n", x + radius - k, top, x, top - radius + k, x, top - radius);
    out += fmt::format("{:.3f} {:.3f} l\n", x, y + radius);
    out += fmt::format("{:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c\n", x, y + radius - k, x + radius - k, y, x + radius, y);
    out += "h\n";
    return out;
}

std::string zlibCompress(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), Z_BEST_COMPRESSION)
        != Z_OK)
        throw GenericError("cannot compress a bezel drawing");
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
}

} // namespace

std::string bezelPDF(double screenWidth, double screenHeight)
{
    const double shorter = std::min(screenWidth, screenHeight);
    const double rim = std::max(4.0, std::round(shorter * 0.05));
    const double radius = std::round(shorter * 0.12);
    const double outerWidth = screenWidth + 2 * rim;
    const double outerHeight = screenHeight + 2 * rim;

    std::string drawing;
    drawing += "0 0 0 rg\n" + roundedRectangle(rim, rim, screenWidth, screenHeight, radius) + "f\n";
    // The rim: the outer outline with the screen's cut out of it.
    drawing += "0.17 0.17 0.19 rg\n" + roundedRectangle(0, 0, outerWidth, outerHeight, radius + rim)
        + roundedRectangle(rim, rim, screenWidth, screenHeight, radius) + "f*\n";
    const std::string stream = zlibCompress(drawing);

    std::vector<std::string> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:g} {:g}] /Contents 4 0 R /Resources << >> >>", outerWidth, outerHeight),
        fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n", stream.size()) + stream + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n", i + 1) + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (const std::size_t offset : offsets)
        pdf += fmt::format("{:010d} 00000 n \n", offset);
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return pdf;
}

} // namespace vorlix
