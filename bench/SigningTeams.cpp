// Listing the signing teams reads every certificate and profile file of the machine and decodes
// each: judged against reading the same files' bytes alone.
#include "BenchRatio.h"
#include "BenchScratch.h"

#include "Base/Process/Process.h"
#include "BuildPipeline/Signing/DevelopmentTeam.h"

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace vorlix;
using vorlix::bench::ScratchPath;

// Counted for each kind: 200 certificates and 200 profiles make 400 files.
constexpr int fileCount = 200;

// Runs one openssl command to its end and throws with its error output if it fails, so a half-made
// scene is never measured.
void openssl(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "openssl");
    const auto result = Process::runBlocking({ .arguments = std::move(arguments) });
    if (!result.status.isSuccess())
        throw std::runtime_error("openssl failed: " + result.standardError);
}

// Files lists certificate and profile in turn for the baseline; the team benchmarks find the same
// files through the DevelopmentTeam folders.
struct Scene {
    ScratchPath scratch;
    std::vector<fs::path> files;
};

// 200 certificates in the keychain stand-in and 200 signed profiles, made once.
const Scene& scene()
{
    // Built on the first call, whichever benchmark makes it, and shared by the rest. The process
    // id in the folder's name keeps simultaneous runs apart.
    static const Scene made = [] {
        const auto root = fs::temp_directory_path() / ("vorlix-bench-teams-" + std::to_string(::getpid()));
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home" / ".local" / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
        // The key, signer and plists stay out of the two folders that receive the certificates and
        // profiles.
        const auto work = root / "work";
        fs::create_directories(work);
        fs::create_directories(DevelopmentTeam::keychainCertificatesFolder());
        fs::create_directories(DevelopmentTeam::provisioningProfilesFolder());
        const auto key = work / "signer.key";
        const auto signer = work / "signer.pem";
        // One key serves every certificate and signature, which spares 200 key generations. It is
        // stored unencrypted (-nodes), so the later commands ask for no passphrase.
        openssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out",
            signer.string(), "-days", "1", "-subj", "/CN=Signer" });
        std::vector<fs::path> files;
        for (int i = 0; i < fileCount; ++i) {
            const auto team = "TEAM" + std::to_string(100000 + i);
            const auto certificate = DevelopmentTeam::keychainCertificatesFolder() / (team + ".pem");
            // The code in parentheses is the same in all 200 certificates; OU carries the team,
            // from TEAM100000 to TEAM100199.
            openssl({ "req", "-x509", "-key", key.string(), "-out", certificate.string(), "-days", "1", "-subj",
                "/CN=Apple Development: Person " + std::to_string(i) + " (ABCDE12345)/OU=" + team });
            const auto plist = work / (team + ".plist");
            // The P in front keeps profile teams distinct from certificate teams: for i = 0,
            // PTEAM100000 beside TEAM100000. The stream is a temporary, closed at the end of this
            // statement, so the file is complete before openssl reads it.
            std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>TeamIdentifier</key><array><string>P"
                                 << team << "</string></array><key>TeamName</key><string>Team " << i
                                 << "</string><key>Entitlements</key><dict><key>get-task-allow</key><true/></dict></dict></plist>\n";
            const auto profile = DevelopmentTeam::provisioningProfilesFolder() / (team + ".mobileprovision");
            // With -nodetach the plist is embedded in the signed DER file, so the profile carries
            // its own content.
            openssl({ "cms", "-sign", "-nodetach", "-outform", "DER", "-in", plist.string(), "-signer", signer.string(), "-inkey", key.string(),
                "-out", profile.string() });
            files.push_back(certificate);
            files.push_back(profile);
        }
        return Scene { ScratchPath(root), std::move(files) };
    }();
    return made;
}

void BM_Baseline_ReadFiles(benchmark::State& state)
{
    const auto& s = scene();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& file : s.files) {
            std::ifstream in(file, std::ios::binary);
            // The extra parentheses around the first iterator keep this from being parsed as a
            // function declaration.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes += text.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_AvailableTeams(benchmark::State& state)
{
    // Called for its effects, the files and the environment, and before the loop so that making
    // them is not timed.
    scene();
    for (auto _ : state) {
        const auto teams = DevelopmentTeam::availableTeams();
        // Each file must give one team of its own: 2 * 200 = 400. A file skipped or two teams
        // merged would make the listing look faster than it is.
        if (teams.size() != 2 * fileCount)
            state.SkipWithError("not every certificate and profile gave its team");
        benchmark::DoNotOptimize(teams);
    }
}

// The two file sources alone, to see which one the time goes to.
void BM_KeychainCertificateTeams(benchmark::State& state)
{
    scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(DevelopmentTeam::keychainCertificateTeams());
}

void BM_ProvisioningProfileTeams(benchmark::State& state)
{
    // Makes the files if this benchmark is run alone.
    scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(DevelopmentTeam::provisioningProfileTeams());
}

} // namespace

BENCHMARK(BM_Baseline_ReadFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvailableTeams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeychainCertificateTeams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProvisioningProfileTeams)->Unit(benchmark::kMillisecond);
// At least a fifth of the speed of reading the bytes alone: decoding is allowed its cost, not more.
VORLIX_BENCH_RATIO_TARGET("BM_AvailableTeams", "BM_Baseline_ReadFiles", 0.2);

int main(int argc, char** argv)
{
    // The scene is a function's static, so it is destroyed after main returns, when this
    // application object is already gone.
    QCoreApplication application(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
