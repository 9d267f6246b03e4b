// The tree-sitter library (SourceEditor/Highlighting/TreeSitterLibrary.h): the only thing that
// links the tree-sitter runtime and the grammars.
#include "SourceEditor/Highlighting/TreeSitterLibrary.h"

extern "C" {
// Declared by hand with C linkage, so each name must match the symbol its grammar defines, or
// linking fails.
const TSLanguage* tree_sitter_swift();
const TSLanguage* tree_sitter_json();
const TSLanguage* tree_sitter_markdown();
const TSLanguage* tree_sitter_c();
const TSLanguage* tree_sitter_bash();
}

// C linkage keeps the name unmangled, so it can be looked up as the string in
// treeSitterLibraryEntryPoint; a rename must change both. A lookup by name checks no types, so
// both sides must be built with the same TreeSitterFunctions layout.
extern "C" __attribute__((visibility("default"))) const vorlix::TreeSitterFunctions* vorlixTreeSitterFunctions()
{
    // Filled at the first call, as the languages come from function calls. The initializers must
    // keep the struct's member order, and a member left out would silently be null. Languages are
    // found by position: index 3 is C.
    static const vorlix::TreeSitterFunctions functions {
        .languageVersion = &ts_language_version,
        .parserNew = &ts_parser_new,
        .parserDelete = &ts_parser_delete,
        .parserLanguage = &ts_parser_language,
        .parserSetLanguage = &ts_parser_set_language,
        .parserParse = &ts_parser_parse,
        .treeCopy = &ts_tree_copy,
        .treeDelete = &ts_tree_delete,
        .treeEdit = &ts_tree_edit,
        .treeRootNode = &ts_tree_root_node,
        .treeGetChangedRanges = &ts_tree_get_changed_ranges,
        .nodeStartByte = &ts_node_start_byte,
        .nodeEndByte = &ts_node_end_byte,
        .queryNew = &ts_query_new,
        .queryDelete = &ts_query_delete,
        .queryCaptureCount = &ts_query_capture_count,
        .queryCaptureNameForId = &ts_query_capture_name_for_id,
        .queryPatternCount = &ts_query_pattern_count,
        .queryPredicatesForPattern = &ts_query_predicates_for_pattern,
        .queryStringValueForId = &ts_query_string_value_for_id,
        .queryCursorNew = &ts_query_cursor_new,
        .queryCursorDelete = &ts_query_cursor_delete,
        .queryCursorExec = &ts_query_cursor_exec,
        .queryCursorSetByteRange = &ts_query_cursor_set_byte_range,
        .queryCursorNextMatch = &ts_query_cursor_next_match,
        // In the order of TreeSitterGrammar::Name.
        .languages = { tree_sitter_swift(), tree_sitter_json(), tree_sitter_markdown(), tree_sitter_c(), tree_sitter_bash() },
    };
    // Points to static storage: callers must not free it, and it is valid only while the library
    // stays loaded.
    return &functions;
}
