// The session's pending-changes view of messages, worked out anew on every read, against
// copying the stored messages alone.
#include "Service/Records/ServiceCoders.h"
#include "Service/Session/Session.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

using namespace vorlix;

namespace {

constexpr std::size_t storedMessages = 20'000;
constexpr std::size_t pendingEntries = 10;

struct Fixture {
    std::unique_ptr<VorlixClient> client;
    std::unique_ptr<VorlixClient::Session> session;
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture made;
        made.client = std::make_unique<VorlixClient>(VorlixClientEnvironment::local, AnalyticsProduct::vorlix);
        const auto user = makeServiceResponseDecoder().decodeFromJSON<User>(JSON { { "id", "bench" }, { "email", "b@example.com" }, { "instructions", "" } });
        made.session = std::make_unique<VorlixClient::Session>(*made.client, "token", user);
        std::vector<Message> messages;
        messages.reserve(storedMessages);
        for (std::size_t i = 0; i < storedMessages; ++i) {
            // Appended: g++ 12 at -O3 takes `"m" + std::to_string(i)` for an overlapping copy (a
            // false -Wrestrict in the inlined insert) and stops the Release build.
            Message message { MessageID::verbatim(std::string("m").append(std::to_string(i))), ProjectReference(ClassicProjectID("P1")) };
            message.contentBlocks.push_back(MessageContentBlock::Text { "message text number " + std::to_string(i) });
            messages.push_back(std::move(message));
        }
        made.session->store(messages, {}, {});
        // A turn in flight: each pending batch edits a stored message and adds a new one.
        for (std::size_t i = 0; i < pendingEntries; ++i) {
            const auto id = std::to_string(i);
            made.session->addSpeculativeChanges(ClassicProjectID("P1"),
                { ProjectOperation::createOrUpdateMessage(MessageID::verbatim("m" + id), { MessageContentBlock::Text { "edited " + id } },
                      Message::Role::assistant, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
                    ProjectOperation::createOrUpdateMessage(MessageID::verbatim("new" + id), { MessageContentBlock::Text { "new " + id } },
                        Message::Role::assistant, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt) });
        }
        return made;
    }();
    return f;
}

void BM_Baseline_CopyMessages(benchmark::State& state)
{
    const auto& stored = fixture().session->storage().messages().value();
    for (auto _ : state) {
        VorlixClient::Session::MessageMap copy = stored;
        benchmark::DoNotOptimize(copy.size());
    }
}

void BM_MessagesView(benchmark::State& state)
{
    const auto& session = *fixture().session;
    for (auto _ : state) {
        const auto view = session.messages();
        benchmark::DoNotOptimize(view.size());
    }
}

} // namespace

BENCHMARK(BM_Baseline_CopyMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagesView)->Unit(benchmark::kMillisecond);
// The view may cost at most 1.3 times the copy it starts from: a ratio of 1/1.3 or more.
VORLIX_BENCH_RATIO_TARGET("BM_MessagesView", "BM_Baseline_CopyMessages", 1.0 / 1.3);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
