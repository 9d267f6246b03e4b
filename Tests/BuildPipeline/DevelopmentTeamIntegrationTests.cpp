/*
 * Checks how development teams are gathered from signing certificates, provisioning profiles and
 * Xcode's account settings. The helper class calls the openssl command to make real certificates
 * and signed profiles in the folders that DevelopmentTeam reads, and the tests then compare the
 * teams found. Each source is tested alone first; the last test fills all three to show which one
 * wins when they name the same team. The expected lists are complete, so each test needs to start
 * with those folders and settings empty.
 */
#include "BuildPipeline/Signing/DevelopmentTeam.h"
#include "Base/Process/Process.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"
#include "XcodeProject/Generator/XMLPropertyList.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using Teams = std::vector<DevelopmentTeam>;

// Returns void because ASSERT_TRUE can be used in no other kind of function. On failure it prints
// what openssl wrote to standard error.
void openssl(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "openssl");
    const auto result = awaitTask(Process::run({ .arguments = arguments }));
    ASSERT_TRUE(result.status.isSuccess()) << result.standardError;
}

// Certificates and signed profiles made as the platform's tools make them.
class SigningFiles {
public:
    SigningFiles() : m_work(test::temporaryRoot() / "signing")
    {
        // The folders must exist before openssl runs, as it does not create the folders of its
        // output files.
        fs::create_directories(m_work);
        fs::create_directories(DevelopmentTeam::keychainCertificatesFolder());
        fs::create_directories(DevelopmentTeam::provisioningProfilesFolder());
        // One self-signed certificate and its key, left without a passphrase so that later
        // commands can use the key unattended. The certificates and profiles below all use this
        // key, which saves making a new one each time.
        openssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", signerKey().string(), "-out",
            signer().string(), "-days", "1", "-subj", "/CN=Signer" });
    }

    // A certificate in the keychain stand-in, its subject given as "/CN=…/OU=…".
    void addCertificate(const std::string& file, const std::string& subject, bool der = false) const
    {
        const auto place = DevelopmentTeam::keychainCertificatesFolder() / file;
        // Self-signed with the existing key from the work folder, so the certificate is the one
        // file that lands in the folder being read.
        openssl({ "req", "-x509", "-key", signerKey().string(), "-out", place.string(), "-outform", der ? "DER" : "PEM", "-days", "1", "-subj", subject });
    }

    // Streamed, the message has the indefinite lengths of BER, as some signers write.
    void addProfile(const std::string& file, const JSON& contents, bool streamed = false) const
    {
        // The unsigned list stays in the work folder, out of sight of the code that reads the
        // profiles folder.
        const auto plist = m_work / (file + ".plist");
        test::writeFile(plist, xmlPropertyList(contents));
        // Without -nodetach the signature would be written without the contents, and there would
        // be no team to read back.
        std::vector<std::string> arguments { "cms", "-sign", "-nodetach", "-outform", "DER", "-in", plist.string(), "-signer", signer().string(),
            "-inkey", signerKey().string(), "-out", (DevelopmentTeam::provisioningProfilesFolder() / file).string() };
        if (streamed)
            arguments.push_back("-stream");
        openssl(arguments);
    }

private:
    fs::path signer() const { return m_work / "signer.pem"; }
    fs::path signerKey() const { return m_work / "signer.key"; }
    fs::path m_work;
};

// The setting maps each account to a list of its teams, each team being a dictionary.
void setXcodeAccounts(UserDefaults::Dictionary accounts)
{
    UserDefaults::suite("com.apple.dt.Xcode")->set("IDEProvisioningTeamByIdentifier", std::move(accounts));
}

TEST(DevelopmentTeam, NamesTheTeamOfACertificateSummary)
{
    // The name is what follows the colon, up to the first opening parenthesis and without the
    // blanks around it: "Mac Developer: Two (A) (B)" gives "Two". Where nothing is left, or there
    // is no colon, there is no name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "Apple Development: Sample Name (ABCDE12345)", "Sample Name" },
        { "Apple Distribution:\t Company, Inc. \t", "Company, Inc." },
        { "Mac Developer: Two (A) (B)", "Two" },
        { "Apple Development:", std::nullopt },
        { "Apple Development:  (ABCDE12345)", std::nullopt },
        { "No colon here", std::nullopt },
    };
    for (const auto& [summary, name] : cases)
        EXPECT_EQ(DevelopmentTeam::teamNameFromCertificateSummary(summary), name) << summary;
}

TEST(DevelopmentTeam, WithNothingSignedInThereIsNoTeam)
{
    // Finding nothing gives an empty list and no error.
    EXPECT_EQ(DevelopmentTeam::availableTeams(), Teams {});
}

TEST(DevelopmentTeam, ReadsSigningCertificatesOfTheKeychain)
{
    const SigningFiles files;
    // The unit (OU) becomes the team's identifier and the common name (CN) its name. The second
    // certificate has no name after the colon, so its identifier serves as the name. The third has
    // no unit and the fourth is not for signing apps, so neither gives a team.
    files.addCertificate("1.pem", "/CN=Apple Development: Sample Name (ABCDE12345)/OU=TEAM123456/O=Org");
    files.addCertificate("2.cer", "/CN=Apple Development:/OU=TEAMEMPTY1", true);
    files.addCertificate("3.pem", "/CN=Developer ID Application: No Unit (X)/O=Org");
    files.addCertificate("4.pem", "/CN=Apple Push Services: com.example/OU=TEAMPUSH01");
    files.addCertificate("5.der", "/CN=3rd Party Mac Developer Installer: Store Name/OU=TEAMSTORE1", true);
    // A damaged file must be passed over without losing the teams of the files after it.
    test::writeFile(DevelopmentTeam::keychainCertificatesFolder() / "6.pem", "-----BEGIN CERTIFICATE-----\nbroken\n");
    // Two certificates in one file, the second one a team's.
    files.addCertificate("8a.pem", "/CN=Someone Else/OU=NOTATEAM01");
    files.addCertificate("8b.pem", "/CN=Apple Distribution: Second (Z)/OU=TEAMPAIR01");
    test::writeFile(DevelopmentTeam::keychainCertificatesFolder() / "8.pem", test::readFile(DevelopmentTeam::keychainCertificatesFolder() / "8a.pem")
            + test::readFile(DevelopmentTeam::keychainCertificatesFolder() / "8b.pem"));
    // The parts have to go, or 8b.pem would supply TEAMPAIR01 by itself and hide a reader that
    // stops at the first certificate of 8.pem.
    fs::remove(DevelopmentTeam::keychainCertificatesFolder() / "8a.pem");
    fs::remove(DevelopmentTeam::keychainCertificatesFolder() / "8b.pem");
    // One byte more than the largest size allowed; the file adds no team.
    test::writeFile(DevelopmentTeam::keychainCertificatesFolder() / "7.pem", std::string(DevelopmentTeam::maximumFileSize + 1, 'x'));

    // Compared without sorting, so the order counts: it follows the file names 1, 2, 5 and 8.
    EXPECT_EQ(DevelopmentTeam::keychainCertificateTeams(),
        (Teams { { "TEAM123456", "Sample Name", false }, { "TEAMEMPTY1", "TEAMEMPTY1", false }, { "TEAMSTORE1", "Store Name", false },
            { "TEAMPAIR01", "Second", false } }));
}

TEST(DevelopmentTeam, ReadsTheTeamsOfSignedProfiles)
{
    const SigningFiles files;
    // The first identifier is the team; "OTHER" is not reported. Of the rest, c has no identifier,
    // d has no team name, and e and f have extensions that do not match exactly, so none of them
    // gives a team.
    files.addProfile("a.mobileprovision", { { "TeamIdentifier", { "PROFILE001", "OTHER" } }, { "TeamName", "Profile Team" }, { "Name", "A" } });
    files.addProfile("b.provisionprofile", { { "TeamIdentifier", { "PROFILE002" } }, { "TeamName", "Mac Team" } }, true);
    files.addProfile("c.mobileprovision", { { "TeamIdentifier", JSON::array() }, { "TeamName", "Empty" } });
    files.addProfile("d.mobileprovision", { { "TeamIdentifier", { "PROFILE004" } } });
    files.addProfile("e.MOBILEPROVISION", { { "TeamIdentifier", { "PROFILE005" } }, { "TeamName", "Upper" } });
    files.addProfile("f.mobileprovision.txt", { { "TeamIdentifier", { "PROFILE006" } }, { "TeamName", "Other" } });
    test::writeFile(DevelopmentTeam::provisioningProfilesFolder() / "g.mobileprovision", "corrupt");

    auto teams = DevelopmentTeam::provisioningProfileTeams();
    // Sorted here, so the order in which the profiles are read is not part of the check.
    std::sort(teams.begin(), teams.end(), [](const auto& a, const auto& b) { return a.teamID < b.teamID; });
    EXPECT_EQ(teams, (Teams { { "PROFILE001", "Profile Team", false }, { "PROFILE002", "Mac Team", false } }));
    const auto contents = DevelopmentTeam::provisioningProfileContents(DevelopmentTeam::provisioningProfilesFolder() / "a.mobileprovision");
    ASSERT_TRUE(contents);
    // The whole signed list is returned, including members that play no part in a team, such as
    // this one.
    EXPECT_EQ((*contents)["Name"], "A");
    EXPECT_EQ(DevelopmentTeam::provisioningProfileContents(DevelopmentTeam::provisioningProfilesFolder() / "g.mobileprovision"), std::nullopt);
}

TEST(DevelopmentTeam, XcodesAccountsComeFirstAndKeepTheirNameAndFlag)
{
    const SigningFiles files;
    // TEAM123456 also appears in the accounts below, and TEAMKEY001 in both a certificate and a
    // profile, so each clash has one winner to check.
    files.addCertificate("1.pem", "/CN=Apple Development: From Keychain (X)/OU=TEAM123456");
    files.addCertificate("2.pem", "/CN=Apple Distribution: Keychain Only/OU=TEAMKEY001");
    files.addProfile("a.mobileprovision", { { "TeamIdentifier", { "TEAMKEY001" } }, { "TeamName", "From Profile" } });
    // Differs from TEAM123456 in case alone and stays a team of its own, because identifiers are
    // compared exactly.
    files.addProfile("b.mobileprovision", { { "TeamIdentifier", { "team123456" } }, { "TeamName", "Other Case" } });
    // The team without a name is left out, the flag given as text counts as false, and the account
    // that is not a list is passed over without harm to the other.
    setXcodeAccounts({
        { "account-1",
            UserDefaults::Array { UserDefaults::Dictionary { { "teamID", "TEAM123456" }, { "teamName", "Personal Team" }, { "isFreeProvisioningTeam", true } },
                UserDefaults::Dictionary { { "teamID", "NONAME0001" } },
                UserDefaults::Dictionary { { "teamID", "TEAMFLAG01" }, { "teamName", "Flag Text" }, { "isFreeProvisioningTeam", "yes" } } } },
        { "account-2", UserDefaults::Value("not a list") },
    });

    const auto teams = DevelopmentTeam::availableTeams();
    // Accounts give two teams, certificates add TEAMKEY001 and profiles add team123456, which
    // makes four. The size is asserted because the lines below index into the list.
    ASSERT_EQ(teams.size(), 4u);
    // The certificate calls this team "From Keychain" and knows nothing of a free team, so both
    // the name and the flag must come from the account.
    EXPECT_EQ(teams[0], (DevelopmentTeam { "TEAM123456", "Personal Team", true }));
    EXPECT_EQ(teams[1], (DevelopmentTeam { "TEAMFLAG01", "Flag Text", false }));
    EXPECT_EQ(teams[2], (DevelopmentTeam { "TEAMKEY001", "Keychain Only", false }));
    EXPECT_EQ(teams[3], (DevelopmentTeam { "team123456", "Other Case", false }));
}

} // namespace
} // namespace vorlix
