# Run by ctest, from the include file vorlix_add_test_executable writes, whenever the test
# executable is newer than the list this writes: lists the executable's tests and adds one
# ctest test per test suite, which runs that suite's tests in one process.
#
# One process per suite rather than per test: a sanitized test executable took up to 0.7 s to
# start and end (most of it the sanitizers registering and, at exit, scanning their per-check
# data), which over some three thousand tests was more than a third of their processor time;
# it still takes about 0.2 s. The test main gives every test its own home folders and runs what
# a test left on the event loop before the next one starts, so tests of one suite do not see
# each other's files.
#
# A suite's timeout is the per-test timeout times its number of tests; a suite whose tests are
# all disabled is added disabled. ctest names the tests by their suites, so a suite's name must
# not be used by another test executable too.
function(vorlix_discover_suites)
    cmake_parse_arguments(D "" "EXECUTABLE;EXECUTOR;WORKING_DIR;CTEST_FILE;TIMEOUT;DISCOVERY_TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
    execute_process(COMMAND ${D_EXECUTOR} "${D_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${D_WORKING_DIR}"
        TIMEOUT ${D_DISCOVERY_TIMEOUT}
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${D_EXECUTABLE} failed (${result}):\n${output}\n${errors}")
    endif()

    # "Suite." on a line of its own (a typed suite adds "  # TypeParam = ..."), then its tests
    # indented by two spaces (a parameterised test adds "  # GetParam() = ...").
    string(REPLACE ";" "\\;" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "[ \t]*#.*$" "" line "${line}")
        if(line MATCHES "^([^ \t]+)\\.$")
            set(suite "${CMAKE_MATCH_1}")
            list(APPEND suites "${suite}")
            set(enabled_${suite} 0)
        elseif(suite AND line MATCHES "^  ([^ \t]+)$")
            if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
                math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
            endif()
        endif()
    endforeach()

    set(executor "")
    if(D_EXECUTOR)
        set(executor "[==[${D_EXECUTOR}]==] ")
    endif()
    set(script "")
    foreach(suite IN LISTS suites)
        set(timeout ${D_TIMEOUT})
        if(enabled_${suite} GREATER 1)
            math(EXPR timeout "${D_TIMEOUT} * ${enabled_${suite}}")
        endif()
        string(APPEND script
            "add_test([==[${suite}]==] ${executor}[==[${D_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${D_WORKING_DIR}]==] "
            "TIMEOUT ${timeout} LABELS [==[${D_LABELS}]==] ENVIRONMENT [==[${D_ENVIRONMENT}]==]")
        if(enabled_${suite} EQUAL 0)
            string(APPEND script " DISABLED TRUE")
        endif()
        string(APPEND script ")\n")
    endforeach()
    file(WRITE "${D_CTEST_FILE}" "${script}")
endfunction()
