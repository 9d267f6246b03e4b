#pragma once

#include <string>
#include <vector>

namespace vorlix {

// ditto's two zip forms: `-c -k [--rsrc] --keepParent SRC ZIP` writes a zip whose single top
// folder is SRC's name (there are no resource forks here, so --rsrc changes nothing);
// `-x -k ZIP DEST` extracts into DEST, made when missing. 0 on success, 1 when the work fails,
// 64 for arguments it does not know.
//
// Extraction reads the whole archive before it writes anything: an absolute name, a ".."
// component, a link whose target leaves DEST or leads through another link, or an entry below
// a link fails it with nothing written, because the archive may come from a peer. A file gets
// the bytes the archive holds for it, whatever size its header claims.
int ditto(const std::vector<std::string>& arguments);

} // namespace vorlix
