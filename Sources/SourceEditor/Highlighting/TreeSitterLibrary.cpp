/*
 * Resolves the library's function table once and keeps the result for the whole process.
 */
#include "SourceEditor/Highlighting/TreeSitterLibrary.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

const TreeSitterFunctions* loadTreeSitter()
{
    static const Logger logger("VorlixSourceEditor", "Highlighting");
    // A null result is kept too, so a failed load is not tried again.
    static const TreeSitterFunctions* const loaded = OwnLibrary { treeSitterLibraryName, treeSitterLibraryEntryPoint, VORLIX_TREE_SITTER_LIBRARY }
                                                         .load<TreeSitterFunctions>(logger, "highlighting library");
    return loaded;
}

} // namespace vorlix
