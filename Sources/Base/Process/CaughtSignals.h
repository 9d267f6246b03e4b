#pragma once

#include <array>
#include <csignal>

namespace vorlix {

// The signals a program of ours may catch: the requests to end it (SIGTERM from the session's
// end or a `kill`, SIGINT from the terminal's Ctrl+C, SIGHUP when the terminal goes), which it
// watches on its event loop. It catches no other. A child we start puts their defaults back
// before its exec, so that a handler of ours never runs in it.
inline constexpr std::array<int, 3> caughtSignals { SIGHUP, SIGINT, SIGTERM };

} // namespace vorlix
