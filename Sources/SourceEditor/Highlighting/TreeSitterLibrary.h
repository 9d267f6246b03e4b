#pragma once

#include <tree_sitter/api.h>

#include <array>

namespace vorlix {

// The tree-sitter runtime and the grammars are in a library of their own
// (SourceEditor/TreeSitterLibrary/), loaded when the first grammar is asked for
// (TreeSitterGrammar::of), so that no program links them before it shows a source file. The
// library exports one function, which returns these: the runtime's functions the highlighter
// calls, by their names without the prefix, and each grammar's language, in the order of
// TreeSitterGrammar::Name.
struct TreeSitterFunctions {
    decltype(&ts_language_version) languageVersion;
    decltype(&ts_parser_new) parserNew;
    decltype(&ts_parser_delete) parserDelete;
    decltype(&ts_parser_language) parserLanguage;
    decltype(&ts_parser_set_language) parserSetLanguage;
    decltype(&ts_parser_parse) parserParse;
    decltype(&ts_tree_copy) treeCopy;
    decltype(&ts_tree_delete) treeDelete;
    decltype(&ts_tree_edit) treeEdit;
    decltype(&ts_tree_root_node) treeRootNode;
    decltype(&ts_tree_get_changed_ranges) treeGetChangedRanges;
    decltype(&ts_node_start_byte) nodeStartByte;
    decltype(&ts_node_end_byte) nodeEndByte;
    decltype(&ts_query_new) queryNew;
    decltype(&ts_query_delete) queryDelete;
    decltype(&ts_query_capture_count) queryCaptureCount;
    decltype(&ts_query_capture_name_for_id) queryCaptureNameForId;
    decltype(&ts_query_pattern_count) queryPatternCount;
    decltype(&ts_query_predicates_for_pattern) queryPredicatesForPattern;
    decltype(&ts_query_string_value_for_id) queryStringValueForId;
    decltype(&ts_query_cursor_new) queryCursorNew;
    decltype(&ts_query_cursor_delete) queryCursorDelete;
    decltype(&ts_query_cursor_exec) queryCursorExec;
    decltype(&ts_query_cursor_set_byte_range) queryCursorSetByteRange;
    decltype(&ts_query_cursor_next_match) queryCursorNextMatch;
    std::array<const TSLanguage*, 5> languages;
};

inline constexpr const char* treeSitterLibraryName = "libvorlix-tree-sitter.so";
inline constexpr const char* treeSitterLibraryEntryPoint = "vorlixTreeSitterFunctions";

// The library's functions, loaded at the first call (once, from any thread); null when it
// cannot be loaded, which is logged: the editor then shows its text plain.
const TreeSitterFunctions* loadTreeSitter();

} // namespace vorlix
