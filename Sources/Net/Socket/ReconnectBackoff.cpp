#include "Net/Socket/ReconnectBackoff.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vorlix {

double ReconnectBackoff::nextDelay()
{
    delay = delay == 0 ? initial : std::min(delay * multiplier, maximum);
    // Jitter needs no secrecy, only independence between machines.
    thread_local std::mt19937_64 generator { std::random_device {}() };
    std::uniform_real_distribution<double> jitter(-0.25, std::nextafter(0.25, 1.0));
    return delay + delay * jitter(generator);
}

} // namespace vorlix
