#pragma once

#include <QString>

namespace vorlix {

// The folder a file dialog opens in when nothing chose one: the user's Documents folder where it
// exists, else the home folder. Left to itself a dialog opens in the program's working folder,
// which is wherever the program happened to be started from.
QString dialogStartFolder();

} // namespace vorlix
