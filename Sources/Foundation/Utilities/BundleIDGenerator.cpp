/*
 * Builds a bundle identifier by reducing each name to lower-case ASCII letters and digits and
 * joining the results with a fixed prefix.
 */
#include "Foundation/Utilities/BundleIDGenerator.h"

#include <QString>

namespace vorlix {

namespace {

std::string cleaned(std::string_view text)
{
    // Decomposing splits "é" into "e" and a combining accent, which is then dropped.
    const QString decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_D);
    std::string result;
    for (QChar c : decomposed) {
        const char16_t unit = c.unicode();
        // Letters that do not decompose are dropped whole, not replaced: "Bjørn" becomes "bjrn",
        // while "Zoë" becomes "zoe".
        if (unit >= 128)
            continue;
        const char ascii = static_cast<char>(unit);
        if (ascii >= 'A' && ascii <= 'Z')
            result += static_cast<char>(ascii - 'A' + 'a');
        else if ((ascii >= 'a' && ascii <= 'z') || (ascii >= '0' && ascii <= '9'))
            result += ascii;
    }
    return result;
}

} // namespace

std::string BundleIDGenerator::bundleID(std::string_view firstName, std::string_view lastName, std::string_view appName)
{
    // No dot separates first and last name: "Zoë", "O'Neil", "My App 2" gives
    // "app.vorlix.zoeoneil.myapp2".
    return "app.vorlix." + cleaned(firstName) + cleaned(lastName) + "." + cleaned(appName);
}

} // namespace vorlix
