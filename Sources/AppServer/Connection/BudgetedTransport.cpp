/*
 * Puts a byte budget between a peer and the server's reading of it. The constructor starts a pump
 * that moves messages from the inner transport into a budgeted stream, which messages() exposes;
 * sends go straight to the inner transport. The pump ends when the inner messages end, when a
 * message is refused, or on close.
 */
#include "AppServer/Connection/BudgetedTransport.h"

namespace vorlix {

std::size_t PeerMessageCharge::decoded(const Data& message)
{
    // Starts at one for the root value, which no separator announces. For {"a":[1,2]}, 11 bytes,
    // the brace, colon, bracket and comma make 5, so the charge is 4 * 11 + 5 * 64 + 64 = 428.
    std::size_t openings = 1;
    bool inString = false;
    bool escaped = false;
    for (const std::uint8_t byte : message) {
        // Punctuation inside a string makes no values, and an escaped quote must not end the
        // string, or the rest would be counted wrongly.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (byte == '\\')
                escaped = true;
            else if (byte == '"')
                inString = false;
            continue;
        }
        switch (byte) {
        case '"': inString = true; break;
        case '[':
        case '{':
        case ',':
        case ':': ++openings; break;
        default: break;
        }
    }
    return perTextByte * message.size() + openings * perJSONValue + perMessage;
}

// Delegates so that both halves of one makeStream() call can initialise separate members.
BudgetedTransport::BudgetedTransport(std::shared_ptr<AppTransport> inner, std::size_t budget, Charge charge, std::function<void()> onOverBudget)
    : BudgetedTransport(std::move(inner), budget, std::move(charge), std::move(onOverBudget), AsyncStream<Data>::makeStream())
{
}

BudgetedTransport::BudgetedTransport(std::shared_ptr<AppTransport> inner, std::size_t budget, Charge charge,
    std::function<void()> onOverBudget, std::pair<AsyncStream<Data>, AsyncStream<Data>::Continuation> stream)
    : m_inner(std::move(inner))
    , m_messages(std::make_shared<AsyncStream<Data>>(std::move(stream.first)))
    , m_continuation(std::move(stream.second))
{
    StreamBudget<Data> out(m_continuation, budget, std::move(charge));
    // The pump gets copies and a weak reference, never this, so it neither touches the transport
    // object nor keeps the waiting stream alive.
    m_pump = TaskHandle(
        [inner = m_inner, out, waiting = std::weak_ptr<AsyncStream<Data>>(m_messages), onOverBudget = std::move(onOverBudget)](
            std::stop_token stop) { return pump(inner, out, waiting, onOverBudget, stop); });
}

Task<> BudgetedTransport::close(std::stop_token stop)
{
    m_pump.cancel();
    m_continuation.finish();
    // The local copy keeps the inner transport alive while its close is awaited, even if this
    // object goes away.
    auto inner = m_inner;
    co_await inner->close(std::move(stop));
}

Task<> BudgetedTransport::pump(std::shared_ptr<AppTransport> inner, StreamBudget<Data> out, std::weak_ptr<AsyncStream<Data>> waiting,
    std::function<void()> onOverBudget, std::stop_token stop)
{
    while (auto message = co_await nextMessageOrEnd(inner, stop)) {
        const auto outcome = out.yield(std::move(*message));
        if (outcome == StreamBudget<Data>::Outcome::Enqueued)
            continue;
        if (outcome == StreamBudget<Data>::Outcome::OverBudget) {
            // What waits is dropped before the handler runs, so its memory does not depend on what
            // the handler does.
            if (auto stream = waiting.lock())
                stream->cancel();
            if (onOverBudget)
                onOverBudget();
        }
        break;
    }
    // Reached after a break as well as at the inner transport's end, so the reader is not left
    // waiting.
    out.continuation().finish();
}

} // namespace vorlix
