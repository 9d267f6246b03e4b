cmake_minimum_required(VERSION 3.25)

# The ctest tests made from a test executable's listing (cmake/VorlixTestSuites.cmake): one per
# suite, typed suites and their comments, disabled tests and suites, the timeout counted over the
# enabled tests, and a launcher before the program. The "executable" is a script that prints a
# listing in GoogleTest's form; add_test and set_tests_properties are recorded, not run.
include("${VORLIX_CMAKE_DIR}/VorlixTestSuites.cmake")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/listing.txt"
    "Plain.\n  First\n  Second\n  Third\n"
    "Typed/0.  # TypeParam = int\n  Works\n"
    "Mixed.\n  Runs\n  DISABLED_Helper\n"
    "OnlyHelpers.\n  DISABLED_Child\n"
    "DISABLED_Whole.\n  Anything\n")
file(WRITE "${WORK}/program" "#!/bin/sh\ncat '${WORK}/listing.txt'\n")
file(WRITE "${WORK}/launcher" "#!/bin/sh\nexec \"$@\"\n")
file(CHMOD "${WORK}/program" "${WORK}/launcher" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(failures "")
function(expect what actual expected)
    if(NOT "${actual}" STREQUAL "${expected}")
        set(failures "${failures}\n  ${what}: '${actual}', expected '${expected}'" PARENT_SCOPE)
    endif()
endfunction()

set(recorded "")
function(add_test name)
    set(recorded ${recorded} "${name}" PARENT_SCOPE)
    string(JOIN " " command ${ARGN})
    set(command_${name} "${command}" PARENT_SCOPE)
endfunction()
# Read argument by argument (ARGV<n>): a list value must arrive as one argument, as ctest takes it.
function(set_tests_properties name)
    math(EXPR last "${ARGC} - 1")
    foreach(index RANGE 2 ${last} 2)
        math(EXPR value "${index} + 1")
        set(${ARGV${index}}_${name} "${ARGV${value}}" PARENT_SCOPE)
    endforeach()
endfunction()

foreach(executor "" "${WORK}/launcher")
    set(recorded "")
    vorlix_discover_suites(EXECUTABLE "${WORK}/program" EXECUTOR "${executor}" WORKING_DIR "${WORK}"
        CTEST_FILE "${WORK}/suites.cmake" TIMEOUT 180 DISCOVERY_TIMEOUT 10
        LABELS "integration;peer" ENVIRONMENT "A=1;B=two:three")
    include("${WORK}/suites.cmake")
    expect("suites (launcher '${executor}')" "${recorded}" "Plain;Typed/0;Mixed;OnlyHelpers;DISABLED_Whole")
    string(STRIP "${executor} ${WORK}/program" program)
    expect("command of Plain" "${command_Plain}" "${program} --gtest_filter=Plain.*")
    expect("command of Typed/0" "${command_Typed/0}" "${program} --gtest_filter=Typed/0.*")
endforeach()

# The timeout is the per-test one times the tests that run; the lists arrive whole.
expect("timeout of Plain" "${TIMEOUT_Plain}" 540)
expect("timeout of Typed/0" "${TIMEOUT_Typed/0}" 180)
expect("timeout of Mixed" "${TIMEOUT_Mixed}" 180)
expect("labels" "${LABELS_Plain}" "integration;peer")
expect("environment" "${ENVIRONMENT_Plain}" "A=1;B=two:three")
expect("working directory" "${WORKING_DIRECTORY_Plain}" "${WORK}")
# A suite with nothing to run is there, disabled; one with a test to run is not.
expect("Mixed disabled" "${DISABLED_Mixed}" "")
expect("OnlyHelpers disabled" "${DISABLED_OnlyHelpers}" "TRUE")
expect("DISABLED_Whole disabled" "${DISABLED_DISABLED_Whole}" "TRUE")

# A listing that fails stops the discovery with the program's own words.
file(WRITE "${WORK}/failing" "#!/bin/sh\necho 'cannot start: no display' >&2\nexit 3\n")
file(CHMOD "${WORK}/failing" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(WRITE "${WORK}/discover-failing.cmake"
    "include([==[${VORLIX_CMAKE_DIR}/VorlixTestSuites.cmake]==])\n"
    "vorlix_discover_suites(EXECUTABLE [==[${WORK}/failing]==] WORKING_DIR [==[${WORK}]==] "
    "CTEST_FILE [==[${WORK}/failing.cmake]==] TIMEOUT 180 DISCOVERY_TIMEOUT 10)\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -P "${WORK}/discover-failing.cmake"
    RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
expect("a failing listing's result" "${result}" 1)
string(FIND "${errors}" "cannot start: no display" found)
if(found EQUAL -1)
    set(failures "${failures}\n  a failing listing's message lacks the program's words: ${errors}")
endif()
if(EXISTS "${WORK}/failing.cmake")
    set(failures "${failures}\n  a failing listing still wrote its tests")
endif()

if(failures)
    message(FATAL_ERROR "Suite discovery:${failures}")
endif()
message(STATUS "Suite discovery: all cases hold")
