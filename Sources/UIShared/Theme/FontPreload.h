#pragma once

#include "Base/Async/Thread.h"

#include <memory>

namespace vorlix {

// The font work that the first window's text would otherwise wait for, done ahead of it.
namespace FontPreload {

// Reads the font configuration (its files and the font caches) on a thread of its own, while
// the process goes on with the window system, and then, once told the application object
// exists, fills the application's font database from it on the same thread. Whoever needs the
// fonts first waits for it (the database is shared and locked); so does the destructor.
class Configuration {
public:
    Configuration();
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The application object exists: the database may be filled. On the thread that made it.
    void fillDatabase();
    // Until the configuration has been read, and the database filled if it was to be. On the
    // thread that made this object.
    void wait();

private:
    struct State;
    std::shared_ptr<State> m_state;
    Thread m_reading;
};

} // namespace FontPreload

} // namespace vorlix
