#pragma once

#include "App/Composer/ComposerScreenshotSource.h"

#include <QPointer>

namespace vorlix {

class PreviewControllers;

// Where the window's composer takes "Add Screenshot" from: the Simulator app's first slot, the
// embedded preview's selected tab, and the device the project server runs that tab on. Each
// source asks the window's previews afresh whenever it is consulted, so it follows the groups
// as they are replaced; once the window's previews are gone, none is ready.
ComposerScreenshotSources composerScreenshotSources(QPointer<PreviewControllers> previews);

} // namespace vorlix
