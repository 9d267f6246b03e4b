#pragma once

#include "Base/Async/Thread.h"

namespace vorlix {

// The font work that the first window's text would otherwise wait for, done ahead of it.
namespace FontPreload {

// Reads the font configuration (its files and the font caches) on a thread of its own, while
// the process goes on with the window system; whoever needs the fonts first waits for it, and
// so does the destructor.
class Configuration {
public:
    Configuration();
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Until the configuration has been read. On the thread that made this object.
    void wait();

private:
    Thread m_reading;
};

// Fills the application's font database and loads the faces of every type size the theme hands
// out, as a first text layout would. Main thread, with the application object made.
void loadThemeFaces();

} // namespace FontPreload

} // namespace vorlix
