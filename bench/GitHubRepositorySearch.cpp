// One keystroke in the import window's search field over an account of 5,000 repositories,
// against QString::contains over their names alone (within 3x): the search matches names and
// descriptions as a person means it, case and accents ignored, and must stay close to the
// plainest search there is.
#include "BenchRatio.h"

#include "App/GitHub/GitHubImportView.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vorlix {
namespace {

constexpr int repositoryCount = 5000;

const std::vector<GitHubRepository>& repositories()
{
    static const std::vector<GitHubRepository> repos = [] {
        const char* words[] = { "weather", "notes", "tally", "recipes", "guide", "metronome", "budget", "atlas", "habit", "reader" };
        std::vector<GitHubRepository> made;
        for (int i = 0; i < repositoryCount; ++i) {
            GitHubRepository repo;
            repo.id = i;
            repo.name = std::string(words[i % 10]) + "-" + words[(i / 10) % 10] + "-" + std::to_string(i);
            repo.fullName = "acme/" + repo.name;
            // Most descriptions are plain English; some carry accents, as real ones do.
            if (i % 3 != 0)
                repo.description = i % 17 == 0 ? std::string("Caf\u00e9 menus and r\u00e9sum\u00e9s for the ") + words[i % 10] + " team"
                                               : std::string("A small app for keeping ") + words[(i / 7) % 10] + " in one place";
            made.push_back(std::move(repo));
        }
        return made;
    }();
    return repos;
}

const QStringList& names()
{
    static const QStringList list = [] {
        QStringList made;
        for (const auto& repo : repositories())
            made << QString::fromStdString(repo.name);
        return made;
    }();
    return list;
}

void Baseline_QStringContains(benchmark::State& state)
{
    const QString query = QStringLiteral("Habit");
    for (auto _ : state) {
        int found = 0;
        for (const QString& name : names())
            found += name.contains(query, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}

void GitHubRepositorySearch_keystroke(benchmark::State& state)
{
    const std::string query = "Habit";
    for (auto _ : state) {
        auto found = GitHubImportView::filtered(repositories(), query);
        benchmark::DoNotOptimize(found.size());
    }
}

BENCHMARK(Baseline_QStringContains)->Unit(benchmark::kMicrosecond);
BENCHMARK(GitHubRepositorySearch_keystroke)->Unit(benchmark::kMicrosecond);
VORLIX_BENCH_RATIO_TARGET("GitHubRepositorySearch_keystroke", "Baseline_QStringContains", 1.0 / 3.0);

} // namespace
} // namespace vorlix

VORLIX_BENCH_MAIN();
