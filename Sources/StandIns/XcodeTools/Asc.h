#pragma once

#include <string>
#include <vector>

namespace vorlix {

// The App Store Connect tool `asc`, for the two commands a distribution build runs:
//
//     asc builds next-build-number --app ID --version V --platform IOS|MAC_OS
//         prints {"nextBuildNumber": "N"}: one past the highest build of that version, else "1"
//     asc builds upload --app ID (--ipa|--pkg) PATH --platform P --version V --build-number N
//
// The API key comes from ASC_KEY_ID, ASC_ISSUER_ID and ASC_PRIVATE_KEY (a PEM private key),
// with ASC_BYPASS_KEYCHAIN=1: there is no keychain to read one from. The key never leaves the
// process: requests carry a token made from the key's and issuer's identifiers and a digest
// of the key. App Store Connect is the address in ~/.vorlix-standins/asc.json:
//
//     {"appStoreConnectURL": "http://127.0.0.1:8080", "faults": [{"tool": "asc", …}]}
//
// whose faults are played as the fault plan's are. 0 on success, 1 when the work or App Store
// Connect fails (the reason on standard error), 64 for arguments it does not know.
int asc(const std::vector<std::string>& arguments);

} // namespace vorlix
