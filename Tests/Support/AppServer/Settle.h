#pragma once

#include <QCoreApplication>

namespace vorlix::test {

// Lets resumptions already posted to the event loop run (a stopped wait, a finished stream),
// so work a test has ended leaves nothing suspended behind it. Waits for nothing new.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace vorlix::test
