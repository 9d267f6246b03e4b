cmake_minimum_required(VERSION 3.25)

# scripts/check-reach --linked over a small tree shaped as ours: a module whose sources are
# compiled as one batch from its include root, a source compiled alone, a thin archive, and two
# programs. What it must list is exactly what neither program keeps.
file(REMOVE_RECURSE "${WORK}")
function(write path text)
    file(WRITE "${WORK}/${path}" "${text}\n")
endfunction()

write(CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(Reach CXX)
add_compile_options(-g1 -ffunction-sections -fdata-sections)
add_link_options(-fuse-ld=lld -Wl,--gc-sections)
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/include/Lib")
file(CREATE_LINK "${PROJECT_SOURCE_DIR}/Sources/Lib" "${PROJECT_BINARY_DIR}/include/Lib/Lib" SYMBOLIC)
add_subdirectory(Sources/Lib)
add_subdirectory(Sources/Prog)
add_subdirectory(Sources/Tool)
]=])
write(Sources/Lib/CMakeLists.txt [=[
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/Batch1.cpp"
    "#include \"Lib/Used.cpp\"\n#include \"Lib/Unused.cpp\"\n#include \"Lib/ToolOnly.cpp\"\n#include \"Lib/Widget.cpp\"\n")
add_library(VorlixLib STATIC "${CMAKE_CURRENT_BINARY_DIR}/Batch1.cpp" Second.cpp Alone.cpp)
target_include_directories(VorlixLib PUBLIC "${PROJECT_BINARY_DIR}/include/Lib")
]=])
write(Sources/Prog/CMakeLists.txt [=[
add_executable(prog main.cpp)
target_link_libraries(prog PRIVATE VorlixLib)
]=])
write(Sources/Tool/CMakeLists.txt [=[
add_executable(tool main.cpp)
target_link_libraries(tool PRIVATE VorlixLib)
]=])
write(Sources/Lib/Lib.h [=[
#pragma once
int used();
int unused();
int toolOnly();
int second();
int alone();
]=])
write(Sources/Lib/Inline.h [=[
#pragma once
inline int usedInline() { return 1; }
inline int unusedInline() { return 2; }
inline int sharedInline() { return 3; }
template <typename T> T twice(T value) { return value + value; }
template <typename T> T thrice(T value) { return value + value + value; }
]=])
write(Sources/Lib/Widget.h [=[
#pragma once
struct Widget {
    Widget();
    explicit Widget(int size);
    int unusedMember() const;
    int size = 0;
};
]=])
write(Sources/Lib/Used.cpp [=[
#include "Lib/Inline.h"
#include "Lib/Lib.h"
#include "Lib/Widget.h"
static int helper() { return 4; }
int used() { return helper() + usedInline() + twice(1) + Widget().size; }
]=])
write(Sources/Lib/Unused.cpp [=[
#include "Lib/Inline.h"
#include "Lib/Lib.h"
int unused() { return unusedInline() + sharedInline() + static_cast<int>(twice(1.0) + thrice(1.0)) + thrice(1); }
]=])
write(Sources/Lib/ToolOnly.cpp [=[
#include "Lib/Lib.h"
int toolOnly() { return 5; }
]=])
write(Sources/Lib/Widget.cpp [=[
#include "Lib/Widget.h"
Widget::Widget() = default;
Widget::Widget(int size) : size(size) {}
int Widget::unusedMember() const { return size; }
]=])
write(Sources/Lib/Second.cpp [=[
#include "Lib/Lib.h"
static int helper() { return 6; }
int second() { return 0; }
int secondSpare() { return helper(); }
]=])
write(Sources/Lib/Alone.cpp [=[
#include "Lib/Inline.h"
#include "Lib/Lib.h"
int alone() { return usedInline() + sharedInline(); }
]=])
write(Sources/Prog/main.cpp [=[
#include "Lib/Inline.h"
#include "Lib/Lib.h"
int spare() { return unusedInline(); }
int main() { return used() + second(); }
]=])
write(Sources/Tool/main.cpp [=[
#include "Lib/Inline.h"
#include "Lib/Lib.h"
int main() { return toolOnly() + sharedInline(); }
]=])

foreach(step IN ITEMS configure build)
    if(step STREQUAL configure)
        set(command "${CMAKE_COMMAND}" -S "${WORK}" -B "${WORK}/build" -G Ninja -DCMAKE_BUILD_TYPE=
            "-DCMAKE_CXX_COMPILER=${CXX}")
    else()
        set(command "${CMAKE_COMMAND}" --build "${WORK}/build")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the small tree's ${step} failed:\n${output}")
    endif()
endforeach()

execute_process(COMMAND "${CHECK}" --linked "${WORK}/build" --sources "${WORK}/Sources" --programs prog tool
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
# Reached and left out: used() and its static helper, toolOnly() (only the other program keeps
# it), second(), usedInline() and sharedInline() (one program keeps a copy of each, another
# object's copy aside), twice() (one of its instances is kept), the default constructor, and
# what the compiler writes itself. Listed: a function of a batch nobody calls, the inline one
# only that calls (its kept copy is the program's own object's, dropped there), a template none
# of whose instances is kept, a constructor and a member of a class that is used, the static
# helper of another object that the same program loads, and all of an object nothing loads.
string(JOIN "\n" expected
    "Sources/Lib/Alone.cpp: 1"
    "    alone()"
    "Sources/Lib/Inline.h: 2"
    "    int thrice<int>(int) (and 1 other instance)"
    "    unusedInline()"
    "Sources/Lib/Second.cpp: 2"
    "    helper()"
    "    secondSpare()"
    "Sources/Lib/Unused.cpp: 1"
    "    unused()"
    "Sources/Lib/Widget.cpp: 2"
    "    Widget::Widget(int)"
    "    Widget::unusedMember() const"
    "Sources/Prog/main.cpp: 1"
    "    spare()"
    "")
string(FIND "${output}" "${expected}" at)
if(NOT at EQUAL 0 OR NOT status EQUAL 1 OR NOT output MATCHES "\n9 function\\(s\\) in 6 file\\(s\\) that no product program keeps")
    message(FATAL_ERROR "scripts/check-reach --linked gave (exit ${status}):\n${output}${errors}\nexpected:\n${expected}")
endif()
message(STATUS "listed what neither program keeps")
