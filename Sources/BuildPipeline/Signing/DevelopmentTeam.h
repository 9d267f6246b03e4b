#pragma once

#include "Base/JSON/JSONCodec.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

// A team this machine can sign for, found without asking the user: in the Apple accounts
// signed in to Xcode, the code-signing certificates of the user's keychain and the profiles
// Xcode downloaded.
struct DevelopmentTeam {
    std::string teamID;
    std::string teamName;
    // Only Xcode's account list knows it; the other sources give false.
    bool isFreeProvisioningTeam = false;

    bool operator==(const DevelopmentTeam&) const = default;

    // Every team of the three sources, each team ID once: the first source that names it (Xcode's
    // accounts, then certificates, then profiles) gives its name and flag. Never fails: a source
    // or file that cannot be read gives nothing.
    static std::vector<DevelopmentTeam> availableTeams();

    // The teams under "IDEProvisioningTeamByIdentifier" of Xcode's defaults.
    static std::vector<DevelopmentTeam> xcodeAccountTeams();
    // The teams of the keychain's development and distribution certificates: the subject's
    // organisational unit is the team, the name is taken from the summary.
    static std::vector<DevelopmentTeam> keychainCertificateTeams();
    // The teams of the ".mobileprovision" and ".provisionprofile" files Xcode keeps.
    static std::vector<DevelopmentTeam> provisioningProfileTeams();

    // "Apple Development: Sample Name (ABCDE12345)" names "Sample Name".
    static std::optional<std::string> teamNameFromCertificateSummary(const std::string& certificateSummary);
    // The property list a signed profile carries; the signature is not checked.
    static std::optional<JSON> provisioningProfileContents(const std::filesystem::path& file);

    // The folders read: the keychain stand-in's certificate files (PEM or DER, one or more
    // certificates each) under the user's Library, and Xcode's profiles under the home folder.
    static std::filesystem::path keychainCertificatesFolder();
    static std::filesystem::path provisioningProfilesFolder();

    // A certificate or profile file larger than this is no certificate or profile and is skipped.
    static constexpr std::uintmax_t maximumFileSize = 1024 * 1024;
};

} // namespace vorlix
