#pragma once

#include <string>
#include <vector>

namespace vorlix {

// actool's app-icon compile of an Icon Composer document:
//
//     actool --compile OUT --app-icon NAME --output-partial-info-plist PLIST
//            --platform iphoneos --minimum-deployment-target VERSION ICON.icon
//
// reads ICON.icon/icon.json (its fill, groups and layers, the layers' pictures in
// ICON.icon/Assets), draws the icon flat, and writes into OUT the PNGs an iPhone and iPad app
// carry (NAME60x60@2x.png, NAME76x76@2x~ipad.png, NAME83.5x83.5@2x~ipad.png), an Assets.car
// standing in for the compiled catalogue, and PLIST naming the icon. The platform's glass,
// lighting and shadows are not drawn. 0 on success, 1 when the document cannot be compiled,
// 64 for arguments it does not know.
int actool(const std::vector<std::string>& arguments);

} // namespace vorlix
