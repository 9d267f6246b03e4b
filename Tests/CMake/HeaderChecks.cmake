cmake_minimum_required(VERSION 3.25)

# Which headers the configure gives a check file of their own (cmake/VorlixModule.cmake,
# vorlix_headers_to_check): a small module under WORK with one pair of files per way a header can
# be left to its source or not, compared with the list the configure should answer.
include("${VORLIX_CMAKE_DIR}/VorlixModule.cmake")

file(REMOVE_RECURSE "${WORK}")
set(PROJECT_SOURCE_DIR "${WORK}")
function(write path text)
    file(WRITE "${WORK}/Sources/Mod/${path}" "${text}\n")
endfunction()

# Left to their sources: the source opens with the header, after comments and blank lines only.
write(Opens.h "#pragma once\nint opens();")
write(Opens.cpp "#include \"Mod/Opens.h\"\n#include <vector>")
write(Commented.h "// Why this file exists.\n\n  #pragma once  \nint commented();")
write(Commented.cpp "// What this file does.\n//\n\n#include \"Mod/Commented.h\"")
# Checked: the source includes something else first, or something of its own comes before; a
# block comment may hide code, so it counts as something.
write(Second.h "#pragma once")
write(Second.cpp "#include <vector>\n#include \"Mod/Second.h\"")
write(Defined.h "#pragma once")
write(Defined.cpp "#define QT_NO_CAST_FROM_ASCII\n#include \"Mod/Defined.h\"")
write(Block.h "#pragma once")
write(Block.cpp "/* int leaked; */\n#include \"Mod/Block.h\"")
# Checked: a guard of macros, not #pragma once, is what the second include tests.
write(Guarded.h "#ifndef GUARDED_H\n#define GUARDED_H\n#endif")
write(Guarded.cpp "#include \"Mod/Guarded.h\"")
# Checked: the source opens with a header of the same name in another folder.
write(Deep/Same.h "#pragma once")
write(Deep/Same.cpp "#include \"Mod/Same.h\"")
write(Same.h "#pragma once")
write(Same.cpp "#include \"Mod/Same.h\"")
# Checked: a header without a source.
write(Alone.h "#pragma once")
write(Loose.cpp "#include \"Mod/Alone.h\"")

file(GLOB_RECURSE sources "${WORK}/Sources/Mod/*.cpp" "${WORK}/Sources/Mod/*.h")
vorlix_headers_to_check(headers ${sources})
set(checked "")
foreach(header IN LISTS headers)
    file(RELATIVE_PATH rel "${WORK}/Sources/Mod" "${header}")
    list(APPEND checked "${rel}")
endforeach()
list(SORT checked)
set(expected Alone.h Block.h Deep/Same.h Defined.h Guarded.h Second.h)
if(NOT checked STREQUAL expected)
    message(FATAL_ERROR "checked ${checked}, expected ${expected}")
endif()
message(STATUS "accepted")
