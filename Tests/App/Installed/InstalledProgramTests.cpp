// The program and the desktop entries around it: an installed application leaves the entries it
// was installed with as they are (they start it through its launcher), and a start from the
// build makes the program the handler of its links and of the sign-in callback.
#include "App/Launch/LaunchedProgram.h"

#include "Support/AwaitTask.h"
#include "Support/Files.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::spinUntil;

const std::string mainEntry = "app.vorlix.vorlixapp.desktop";
const std::string callbackEntry = "app.vorlix.vorlixapp-mcp-callback.desktop";

// The entries the installation writes into share/applications, as this build makes them.
std::map<std::string, std::string> installedEntries()
{
    std::map<std::string, std::string> entries;
    for (const auto& name : { mainEntry, callbackEntry })
        entries[name] = test::readFile(fs::path(VORLIX_INSTALLED_ENTRIES_DIR) / name);
    return entries;
}

void writeEntries(const fs::path& folder, const std::map<std::string, std::string>& entries)
{
    fs::create_directories(folder);
    for (const auto& [name, text] : entries)
        std::ofstream(folder / name) << text;
}

// The entries a folder holds, by name.
std::map<std::string, std::string> entriesIn(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        entries[entry.path().filename().string()] = test::readFile(entry.path());
    return entries;
}

QProcessEnvironment offscreenMachine()
{
    QProcessEnvironment environment = test::freshMachine();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

fs::path userApplications(const QProcessEnvironment& environment)
{
    return fs::path(environment.value(QStringLiteral("XDG_DATA_HOME")).toStdString()) / "applications";
}

// A user who installed the application, for themselves (its entries in their own data folder)
// or for everyone (in a data folder of the system), starts it: the installed entries stay as
// they are, and the program writes none of its own over them or in front of them.
TEST(InstalledProgram, AnInstalledApplicationLeavesItsInstalledEntriesAlone)
{
    const auto installed = installedEntries();
    ASSERT_NE(installed.at(mainEntry).find("Exec=vorlix %u"), std::string::npos) << installed.at(mainEntry);
    for (const bool forEveryone : { false, true }) {
        SCOPED_TRACE(forEveryone ? "installed for everyone" : "installed for this user");
        QProcessEnvironment environment = offscreenMachine();
        fs::remove_all(userApplications(environment));
        const fs::path systemData = test::temporaryRoot() / (forEveryone ? "usr-share" : "usr-share-empty");
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString(systemData.string()));
        const fs::path installedFolder = forEveryone ? systemData / "applications" : userApplications(environment);
        writeEntries(installedFolder, installed);

        QProcess app;
        const test::StoppedAtEnd stopped(app);
        ASSERT_TRUE(test::startUntilFirstPaint(app, QStringLiteral(VORLIX_APP_PATH), environment));
        // Written, when they are, right after the first frame.
        spinUntil([] { return false; }, 3s);
        test::stopProgram(app);

        EXPECT_EQ(entriesIn(installedFolder), installed);
        if (forEveryone)
            EXPECT_TRUE(entriesIn(userApplications(environment)).empty());
    }
}

// Started from the build, with nothing installed, the program registers itself: its links and
// the sign-in callback's scheme start it, the callback with the argument its entry reads.
TEST(InstalledProgram, AStartFromTheBuildMakesTheProgramTheHandlerOfItsLinksAndOfTheSignInCallback)
{
    QProcessEnvironment environment = offscreenMachine();
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), QString::fromStdString((test::temporaryRoot() / "usr-share").string()));
    QProcess app;
    const test::StoppedAtEnd stopped(app);
    ASSERT_TRUE(test::startUntilFirstPaint(app, QStringLiteral(VORLIX_APP_PATH), environment));
    const fs::path folder = userApplications(environment);
    const bool written = spinUntil([&] { return fs::exists(folder / mainEntry) && fs::exists(folder / callbackEntry); }, 10s);
    test::stopProgram(app);
    ASSERT_TRUE(written) << testing::PrintToString(entriesIn(folder));
    const std::string program = std::string("\"") + VORLIX_APP_PATH + "\"";
    EXPECT_NE(test::readFile(folder / mainEntry).find("\nExec=" + program + " %u\n"), std::string::npos) << test::readFile(folder / mainEntry);
    EXPECT_NE(test::readFile(folder / mainEntry).find("\nMimeType=x-scheme-handler/vorlix;text/x-swift;\n"), std::string::npos);
    EXPECT_NE(test::readFile(folder / callbackEntry).find("\nExec=" + program + " --mcp-oauth-callback %u\n"), std::string::npos)
        << test::readFile(folder / callbackEntry);
    EXPECT_NE(test::readFile(folder / callbackEntry).find("\nMimeType=x-scheme-handler/vorlix-mcp;\n"), std::string::npos);
}

} // namespace
} // namespace vorlix
