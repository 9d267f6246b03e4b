# One static library per module. Sources are globbed so that adding a file pair to a
# module's area folder needs no edit of a shared list.
# DIR names a sub-folder when one module folder holds more than one target. A module
# whose folder has no sources yet is skipped.
function(vorlix_add_module name)
    cmake_parse_arguments(M "" "DIR" "PUBLIC;PRIVATE" ${ARGN})
    set(root "${CMAKE_CURRENT_SOURCE_DIR}")
    if(M_DIR)
        set(root "${root}/${M_DIR}")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${root}/*.cpp" "${root}/*.h")
    list(FILTER sources EXCLUDE REGEX "/CMakeLists\\.txt$")
    if(NOT sources)
        return()
    endif()
    # A module of ours that has no code yet has no target; depending on it is a no-op until then.
    foreach(scope PUBLIC PRIVATE)
        set(kept "")
        foreach(dep IN LISTS M_${scope})
            if(dep MATCHES "^Vorlix" AND NOT TARGET ${dep})
                continue()
            endif()
            list(APPEND kept ${dep})
        endforeach()
        set(M_${scope} ${kept})
    endforeach()
    add_library(Vorlix${name} STATIC ${sources})
    add_library(Vorlix::${name} ALIAS Vorlix${name})
    target_include_directories(Vorlix${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
    target_link_libraries(Vorlix${name} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
endfunction()

# Tests of one module: Tests/<Module>/*Tests.cpp. A file ending in IntegrationTests.cpp
# starts real processes, sockets or services; PeerTests.cpp runs real third-party programs.
# Each kind becomes its own executable so ctest can select them by label.
function(vorlix_add_tests module)
    cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
    file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    set(unit "")
    set(integration "")
    set(peer "")
    foreach(f IN LISTS all)
        if(f MATCHES "PeerTests\\.cpp$")
            list(APPEND peer "${f}")
        elseif(f MATCHES "IntegrationTests\\.cpp$")
            list(APPEND integration "${f}")
        else()
            list(APPEND unit "${f}")
        endif()
    endforeach()
    foreach(kind unit integration peer)
        if(NOT ${kind})
            continue()
        endif()
        set(target "Vorlix${module}Tests_${kind}")
        add_executable(${target} ${${kind}})
        target_link_libraries(${target} PRIVATE VorlixTestSupport ${T_LIBS})
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS ${kind} TIMEOUT 180
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/Support/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
    endforeach()
endfunction()
