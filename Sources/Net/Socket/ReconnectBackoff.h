#pragma once

namespace vorlix {

// Spaces out the reopenings of a long-lived socket. The owner keeps one, asks nextDelay() before
// each reopening and resets it by setting `delay` to 0 once a connection is confirmed or it is
// stopped.
struct ReconnectBackoff {
    // The delay without jitter of the latest attempt; 0 when none since the last reset.
    double delay = 0;
    double initial = 0.5;
    double maximum = 5.0;
    double multiplier = 1.5;

    // Seconds to wait before the next attempt: the grown delay with up to a quarter either
    // way of random jitter, which spreads out the clients that lost the service together. The
    // stored delay never carries the jitter.
    double nextDelay();

    bool operator==(const ReconnectBackoff&) const = default;
};

} // namespace vorlix
