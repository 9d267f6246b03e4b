#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix::standin {

// The App Store Connect key of `-authenticationKeyPath P -authenticationKeyID I
// -authenticationKeyIssuerID S`, which lets xcodebuild manage signing in the cloud. Nothing is
// signed here; the key is only checked.
struct AuthenticationKey {
    std::optional<std::string> path;
    std::optional<std::string> id;
    std::optional<std::string> issuerID;

    // Why the arguments cannot be used: given in part, or a key file that cannot be read. None
    // when all or none are given and the file is readable.
    std::optional<std::string> problem() const;
};

// What an archive's Info.plist says of its app.
struct ArchiveSummary {
    std::string schemeName;
    std::string bundleIdentifier;
    std::string version;
    std::string buildNumber;
    std::string team;
};

// Writes an .xcarchive in Xcode's layout: Info.plist, Products/Applications/<app>, an empty
// dSYMs folder. An archive already there is replaced. Throws on a file-system failure.
void writeArchive(const std::filesystem::path& archivePath, const std::filesystem::path& app, const ArchiveSummary& summary);

// `xcodebuild -exportArchive -archivePath A -exportPath E -exportOptionsPlist O [key
// arguments]`: reads the export options (method, teamID, signingStyle) and writes the archive's
// app into E as an unsigned package: "<App>.ipa" (a zip of Payload/<App>.app) for an iOS app,
// "<App>.pkg" (a xar archive) for a Mac app. Nothing is signed or uploaded, which standard error
// says; the status stays 0 as for a dry run. An archive whose products hold a link leading out
// of it is refused, as are options without a method.
int xcodebuildExport(const std::vector<std::string>& arguments);

} // namespace vorlix::standin
