#pragma once

namespace vorlix::test {

// Drawn offscreen unless the environment names a platform (run-under-xvfb names xcb), with the
// project's own choice of fonts. Called before the application object is made.
void choosePlatform();

// Runs every test with the house's listeners (a private HOME per test, the event loop drained
// after each); the Qt application object must exist.
int runAllTests(int& argc, char** argv);

} // namespace vorlix::test
