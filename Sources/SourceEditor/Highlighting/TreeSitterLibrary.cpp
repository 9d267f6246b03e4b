#include "SourceEditor/Highlighting/TreeSitterLibrary.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"

#include <string>

namespace vorlix {

const TreeSitterFunctions* loadTreeSitter()
{
    static const TreeSitterFunctions* const loaded = [] {
        const OwnLibrary library { treeSitterLibraryName, treeSitterLibraryEntryPoint, VORLIX_TREE_SITTER_LIBRARY };
        std::string failure;
        const TreeSitterFunctions* functions = library.load<TreeSitterFunctions>(failure);
        if (!functions) {
            static const Logger logger("VorlixSourceEditor", "Highlighting");
            logger.error("The highlighting library cannot be loaded: {}", failure);
        }
        return functions;
    }();
    return loaded;
}

} // namespace vorlix
