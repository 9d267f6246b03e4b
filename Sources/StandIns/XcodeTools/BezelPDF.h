#pragma once

#include <string>

namespace vorlix {

// A device type's bezel: a one-page PDF whose page is the device's outer size in points and whose
// only content stream (Flate) fills the screen's rounded outline first and the rim around it
// after, both from "m", "l" and "c" operators.
std::string bezelPDF(double screenWidth, double screenHeight);

} // namespace vorlix
