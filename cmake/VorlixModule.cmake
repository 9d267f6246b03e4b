# Every module of Vorlix, with the folder under Sources/ that holds it, in dependency order.
# This is the one place a module name is known: a Vorlix<Name> that is not listed here is a
# typo and stops the configure, while a listed module whose folder has no code yet is a no-op
# dependency until it does. AI is one layer below the service client: its records carry the
# conversation model's values and its session owns the in-app agent.
set(VORLIX_MODULES
    Base            Base
    Platform        Platform
    Foundation      Foundation
    Graphics        Graphics
    Net             Net
    AIModel         AI/Model
    AIAgent         AI/Agent
    AIInApp         AI/InApp
    AIClaudeCode    AI/ClaudeCode
    AICodex         AI/Codex
    Service         Service
    DocsBridge      Docs/Bridge
    DocsVectorSearch Docs/VectorSearch
    DocsClient      Docs/Client
    Tools           Tools
    AgentTool       AgentTool
    UIShared        UIShared
    Simulator       Simulator
    XcodeProject    XcodeProject
    BuildPipeline   BuildPipeline
    Streaming       Streaming
    ProjectProtocol ProjectProtocol
    ProjectClient   ProjectClient
    SimulatorViews  SimulatorViews
    Transcript      Transcript
    SourceEditor    SourceEditor
    AppServer       AppServer
    LocalService    LocalService
    StandIns        StandIns
    App             App
)

include(${CMAKE_CURRENT_LIST_DIR}/VorlixBackends.cmake)

# The folder (under Sources/) of module NAME into OUT; a name not in the list stops the configure.
function(vorlix_module_dir name out)
    list(FIND VORLIX_MODULES "${name}" at)
    math(EXPR odd "${at} % 2")
    if(at EQUAL -1 OR odd)
        message(FATAL_ERROR "'${name}' is not a Vorlix module; the known ones are listed in "
            "cmake/VorlixModule.cmake (VORLIX_MODULES).")
    endif()
    math(EXPR at "${at} + 1")
    list(GET VORLIX_MODULES ${at} dir)
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

function(vorlix_module_sources name out)
    vorlix_module_dir(${name} dir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/Sources/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/Sources/${dir}/*.h")
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Resolves a list of link items: third-party targets pass through; Vorlix<Name> must name a
# known module, is kept when it has a target and dropped while its folder has no code yet.
# A module whose code exists but whose target does not is declared later than its user,
# which is a dependency pointing the wrong way.
function(vorlix_resolve_links user out)
    set(kept "")
    foreach(dep IN LISTS ARGN)
        if(dep MATCHES "^Vorlix(::)?(.+)$")
            set(module "${CMAKE_MATCH_2}")
            list(FIND VORLIX_MODULES "${module}" at)
            if(at EQUAL -1)
                message(FATAL_ERROR "${user} uses ${dep}, but '${module}' is not a Vorlix module; "
                    "the known ones are listed in cmake/VorlixModule.cmake (VORLIX_MODULES).")
            endif()
            if(NOT TARGET ${dep})
                vorlix_module_sources(${module} sources)
                if(sources)
                    message(FATAL_ERROR "${user} uses ${dep}, which is declared after it in "
                        "Sources/CMakeLists.txt: a module may only use those above it.")
                endif()
                continue()
            endif()
        endif()
        list(APPEND kept ${dep})
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Third-party headers that nearly every file of ours parses. Precompiled once for the
# libraries (in VorlixBase) and once for the tests (in VorlixTestSupport), everything else
# reuses those. CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which shows a
# source that leans on the forced include instead of including what it uses. Base's declarations
# of nlohmann's one compiled copy come with its header, before any file can use the types.
set(VORLIX_PRECOMPILED_HEADERS
    <nlohmann/json.hpp>
    <Base/JSON/NlohmannInstantiations.h>
    <QCoro/QCoroTask>
    <QtCore/QObject>
    <QtCore/QString>
    <QtCore/QByteArray>
    <QtCore/QUrl>
    <QtCore/QList>
    <QtCore/QHash>
    <QtCore/QVariant>
    <fmt/format.h>
    <algorithm>
    <chrono>
    <filesystem>
    <functional>
    <map>
    <memory>
    <optional>
    <stop_token>
    <string>
    <string_view>
    <variant>
    <vector>
)

# Debug information in test code buys little beyond file and line in a sanitizer report or a
# backtrace, which -g1 keeps. The libraries get the same unless VORLIX_FULL_DEBUG_INFO asks for
# variables and types to step through them: full information is most of what the compiler and
# the linker write, and every test executable carries a copy of the libraries it links.
set(vorlix_line_tables $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
if(VORLIX_FULL_DEBUG_INFO)
    set(VORLIX_LIBRARY_DEBUG_INFO "")
else()
    set(VORLIX_LIBRARY_DEBUG_INFO ${vorlix_line_tables})
endif()
# The compile options of test code (VORLIX_TEST_OPTIONS): line tables, and in a sanitized build
# no null or alignment checks of its own. Those two are one check in UndefinedBehaviorSanitizer,
# placed at every member access and reference binding, and a quarter of a test batch's compile
# (63 CPU-seconds against 48, measured); in test code they check the tests rather than the
# code under test, whose sources keep them, and a null pointer a test follows still stops it
# under AddressSanitizer. A library's inline function compiled into a test object may be the
# copy the link keeps, so the checks stand in the libraries' own sources, not always in their
# headers' inline code.
set(VORLIX_TEST_OPTIONS ${vorlix_line_tables})
if(VORLIX_SANITIZE)
    list(APPEND VORLIX_TEST_OPTIONS -fno-sanitize=null,alignment)
endif()

# The first line of FILE that is neither blank nor a // comment, into OUT, without the
# blanks around it.
function(vorlix_first_line file out)
    file(STRINGS "${file}" line LIMIT_COUNT 1 REGEX "^[ \t]*([^ \t/]|/[^/])")
    string(STRIP "${line}" line)
    set(${out} "${line}" PARENT_SCOPE)
endfunction()

# The headers among a module's SOURCES (under Sources/) that need a check file of their own,
# into OUT. Parsing a header with all it includes is nearly all such a check costs, and most
# headers are parsed that way already: first in their own source file, with the module's flags
# and dependencies. A header is left to that source when the source opens with nothing but
# comments before #include of it and the header opens with #pragma once (so including it twice
# is including it once). The files are read at configure time: a source whose includes are
# reordered later keeps its header unchecked until the next configure, which CI always runs.
# With VORLIX_MODULE_BATCHES a source follows others in its batch and checks nothing:
# VORLIX_HEADER_CHECKS_PAIRED then checks those headers too (scripts/test's Release build).
function(vorlix_headers_to_check out)
    set(kept "")
    foreach(header IN LISTS ARGN)
        if(NOT header MATCHES "\\.h$")
            continue()
        endif()
        string(REGEX REPLACE "\\.h$" ".cpp" source "${header}")
        if(source IN_LIST ARGN AND NOT (VORLIX_MODULE_BATCHES AND VORLIX_HEADER_CHECKS_PAIRED))
            file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/Sources" "${header}")
            vorlix_first_line("${header}" header_opens)
            vorlix_first_line("${source}" source_opens)
            if(header_opens STREQUAL "#pragma once" AND source_opens STREQUAL "#include \"${rel}\"")
                continue()
            endif()
        endif()
        list(APPEND kept "${header}")
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Sorts FILES (the other way round with REVERSED) and splits them evenly into batches of at
# most SIZE files: generated files in DIR,
# each opening with a comment of its count and TITLE and including its files by their path
# under ROOT. A batch is rewritten only when its list changes. Into OUT_BATCHES the batch files,
# into OUT_SINGLE the files that came out alone (a batch of one is the file itself, and fewer
# than two files make no batch), into OUT_INCLUDED the files the batches include.
function(vorlix_write_batches out_batches out_single out_included)
    cmake_parse_arguments(W "REVERSED" "ROOT;SIZE;DIR;TITLE" "FILES" ${ARGN})
    list(SORT W_FILES)
    if(W_REVERSED)
        list(REVERSE W_FILES)
    endif()
    list(LENGTH W_FILES count)
    if(count LESS 2)
        set(${out_batches} "" PARENT_SCOPE)
        set(${out_single} ${W_FILES} PARENT_SCOPE)
        set(${out_included} "" PARENT_SCOPE)
        return()
    endif()
    math(EXPR batches "(${count} + ${W_SIZE} - 1) / ${W_SIZE}")
    set(outputs "")
    set(single "")
    set(included "")
    set(next 0)
    foreach(batch RANGE 1 ${batches})
        math(EXPR end "${count} * ${batch} / ${batches}")
        math(EXPR size "${end} - ${next}")
        list(SUBLIST W_FILES ${next} ${size} files)
        set(next ${end})
        if(size EQUAL 1)
            list(APPEND single ${files})
            continue()
        endif()
        set(text "// ${size} ${W_TITLE}.\n")
        foreach(file IN LISTS files)
            file(RELATIVE_PATH rel "${W_ROOT}" "${file}")
            string(APPEND text "#include \"${rel}\"\n")
        endforeach()
        set(output "${W_DIR}/Batch${batch}.cpp")
        vorlix_write_if_changed("${output}" "${text}")
        list(APPEND outputs "${output}")
        list(APPEND included ${files})
    endforeach()
    set(${out_batches} ${outputs} PARENT_SCOPE)
    set(${out_single} ${single} PARENT_SCOPE)
    set(${out_included} ${included} PARENT_SCOPE)
endfunction()

# Replaces the sources of module NAME in SOURCES_VAR with batches: generated files that each
# include several of its .cpp files, by their path under Sources/ (on the module's include
# path; ccache with CCACHE_BASEDIR then shares the objects between checkouts). The files are
# sorted and split evenly, as the test files are (vorlix_test_batches); ALONE names the files
# that must be compiled on their own (their own compile definitions or options). Names at a
# source's file scope (its unnamed namespace included) must therefore differ from every other
# source's of the module: two files that meet in a batch and define the same helper fail to
# compile together, on every machine at once. The headers stay in the target for AUTOMOC,
# which reads the Q_OBJECT classes from them; no library source holds one itself.
function(vorlix_module_batches name sources_var)
    cmake_parse_arguments(B "" "" "ALONE" ${ARGN})
    if(NOT VORLIX_MODULE_BATCH_SIZE MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "VORLIX_MODULE_BATCH_SIZE is '${VORLIX_MODULE_BATCH_SIZE}'; it counts files, from 1.")
    endif()
    set(root "${PROJECT_SOURCE_DIR}/Sources")
    set(kept "")
    set(batched "")
    foreach(file IN LISTS ${sources_var})
        file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${file}")
        if(file MATCHES "\\.cpp$" AND NOT rel IN_LIST B_ALONE)
            list(APPEND batched "${file}")
        else()
            list(APPEND kept "${file}")
        endif()
    endforeach()
    set(reversed "")
    if(VORLIX_BATCHES_REVERSED)
        set(reversed REVERSED)
    endif()
    vorlix_write_batches(outputs single included ${reversed} FILES ${batched} ROOT "${root}" SIZE ${VORLIX_MODULE_BATCH_SIZE}
        DIR "${CMAKE_CURRENT_BINARY_DIR}/Vorlix${name}Batches" TITLE "sources of Vorlix${name}, compiled as one (VORLIX_MODULE_BATCHES)")
    # The batches are what is compiled; their files stay in the target's list for editors and
    # for AUTOMOC, which reads their headers beside them.
    list(APPEND kept ${single} ${outputs} ${included})
    if(included)
        set_source_files_properties(${included} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    if(outputs)
        set_source_files_properties(${outputs} PROPERTIES SKIP_AUTOMOC ON)
    endif()
    set(${sources_var} ${kept} PARENT_SCOPE)
endfunction()

# One library per module (static, or shared with VORLIX_SHARED_MODULES), from every .cpp and .h under its folder, so that adding a
# file pair needs no edit of a shared list. A module whose folder has no sources yet is skipped.
#
# A module exposes only its own headers: its include root is a folder in the build tree
# holding one link, <root>/<folder> -> Sources/<folder>, so "Base/Async/Task.h" keeps working
# while "Service/..." cannot be reached from a module that does not link Service. A link, not
# a copy, keeps one file on disk for editors and for ninja's dependency checks, and the
# include path stays inside the build folder, which CCACHE_BASEDIR makes relative.
# EXCLUDE names a regular expression of sources that belong to the folder but not to the
# library (an executable's entry point). NO_BATCHES compiles every source alone even with
# VORLIX_MODULE_BATCHES, for a module whose files are programs of their own, each with its
# own file-scope helpers of the same names; ALONE names single sources to keep out of them.
function(vorlix_add_module name)
    cmake_parse_arguments(M "NO_BATCHES" "EXCLUDE" "PUBLIC;PRIVATE;ALONE" ${ARGN})
    vorlix_module_dir(${name} dir)
    vorlix_module_sources(${name} sources)
    if(M_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${M_EXCLUDE}")
    endif()
    if(NOT sources)
        return()
    endif()
    vorlix_check_backend(${name} ROOT "${PROJECT_SOURCE_DIR}" SOURCES ${sources} LINKS ${M_PUBLIC} ${M_PRIVATE})
    vorlix_resolve_links(Vorlix${name} public ${M_PUBLIC})
    vorlix_resolve_links(Vorlix${name} private ${M_PRIVATE})

    set(root "${PROJECT_BINARY_DIR}/include/${name}")
    get_filename_component(parent "${root}/${dir}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/Sources/${dir}" "${root}/${dir}" SYMBOLIC)

    set(compiled ${sources})
    if(VORLIX_MODULE_BATCHES AND NOT M_NO_BATCHES)
        vorlix_module_batches(${name} compiled ALONE ${M_ALONE})
    endif()
    if(VORLIX_SHARED_MODULES)
        add_library(Vorlix${name} SHARED ${compiled})
        # Every symbol is visible and no header uses an export macro, so the per-module define
        # CMake would add is left out: a module's objects differ from its static build's by
        # -fPIC alone.
        set_target_properties(Vorlix${name} PROPERTIES DEFINE_SYMBOL "")
        # Installed beside the programs, which find them there ($ORIGIN, CMakeLists.txt).
        install(TARGETS Vorlix${name} LIBRARY DESTINATION lib/vorlix)
    else()
        add_library(Vorlix${name} STATIC ${compiled})
    endif()
    add_library(Vorlix::${name} ALIAS Vorlix${name})
    target_include_directories(Vorlix${name} PUBLIC "${root}")
    target_link_libraries(Vorlix${name} PUBLIC ${public} PRIVATE ${private})
    target_compile_options(Vorlix${name} PRIVATE ${VORLIX_LIBRARY_DEBUG_INFO})
    if(VORLIX_MODULE_BATCHES AND NOT M_NO_BATCHES)
        # A type from an unnamed namespace of an included file counts, for GCC, as one from a
        # header with internal linkage, and a coroutine frame holding it draws a warning.
        target_compile_options(Vorlix${name} PRIVATE -Wno-subobject-linkage)
    endif()
    if(name STREQUAL "Base")
        target_precompile_headers(VorlixBase PRIVATE ${VORLIX_PRECOMPILED_HEADERS})
    else()
        target_precompile_headers(Vorlix${name} REUSE_FROM VorlixBase)
    endif()

    # Each header must compile on its own with nothing but the module's declared dependencies
    # (VORLIX_HEADER_CHECKS; vorlix_headers_to_check says which need a file of their own): one
    # generated file per header, including it twice, so that a header without its include guard
    # fails too. The files reuse the precompiled third-party headers, which would otherwise
    # make this check cost as much as the library itself; a header that leans on those without
    # including them shows in a build configured with CMAKE_DISABLE_PRECOMPILE_HEADERS=ON.
    set(headers "")
    if(VORLIX_HEADER_CHECKS)
        vorlix_headers_to_check(headers ${sources})
    endif()
    set(checks "")
    foreach(header IN LISTS headers)
        file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/Sources" "${header}")
        string(MAKE_C_IDENTIFIER "${rel}" stem)
        set(check "${CMAKE_CURRENT_BINARY_DIR}/HeaderCheck/${stem}.cpp")
        set(text "#include \"${rel}\"\n#include \"${rel}\"\n")
        vorlix_write_if_changed("${check}" "${text}")
        list(APPEND checks "${check}")
    endforeach()
    if(checks)
        add_library(Vorlix${name}HeaderCheck OBJECT ${checks})
        target_include_directories(Vorlix${name}HeaderCheck PRIVATE "${root}")
        target_link_libraries(Vorlix${name}HeaderCheck PRIVATE ${public} ${private})
        # Nothing links these objects, so they need no debug information.
        target_compile_options(Vorlix${name}HeaderCheck PRIVATE -g0)
        target_precompile_headers(Vorlix${name}HeaderCheck REUSE_FROM VorlixBase)
        set_target_properties(Vorlix${name}HeaderCheck PROPERTIES AUTOMOC OFF)
    endif()

    # A batched source that leans on what an earlier file of its batch includes compiles in its
    # batch, and in the reversed batches of the Release build too when both neighbours include
    # it. The modules named in VORLIX_SOURCE_CHECKS compile each source once more alone, with the
    # library's own flags and dependencies, unoptimised and without debug information: nothing
    # links these objects. Each is reached through a generated file that includes it, since the
    # batches mark the sources themselves as not compiled, for every target of their folder.
    if(VORLIX_MODULE_BATCHES AND NOT M_NO_BATCHES AND name IN_LIST VORLIX_SOURCE_CHECKS)
        set(alone "")
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.cpp$")
                continue()
            endif()
            file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/Sources" "${source}")
            string(MAKE_C_IDENTIFIER "${rel}" stem)
            set(check "${CMAKE_CURRENT_BINARY_DIR}/SourceCheck/${stem}.cpp")
            vorlix_write_if_changed("${check}" "#include \"${rel}\"\n")
            list(APPEND alone "${check}")
        endforeach()
        add_library(Vorlix${name}SourceCheck OBJECT ${alone})
        target_include_directories(Vorlix${name}SourceCheck PRIVATE "${root}")
        target_link_libraries(Vorlix${name}SourceCheck PRIVATE ${public} ${private})
        # Included, a source's unnamed namespace counts for GCC as a header's, as in a batch.
        target_compile_options(Vorlix${name}SourceCheck PRIVATE -O0 -g0 -Wno-subobject-linkage)
        target_precompile_headers(Vorlix${name}SourceCheck REUSE_FROM VorlixBase)
        set_target_properties(Vorlix${name}SourceCheck PROPERTIES AUTOMOC OFF)
    endif()
endfunction()

# A library of ours that module MODULE loads when what it offers is first used
# (Base/Core/OwnLibrary.h), so that no program loads what it links before then:
#   vorlix_add_own_library(<name> FOR <module target> LOADER <source> DEFINITION <macro>
#       SOURCES <sources> [INCLUDES <folders>] [LINK <libraries>])
# It is made in the current build folder, where LOADER (a source of the module, compiled ALONE
# in a batched build so that it takes the definition) finds it through DEFINITION, the path
# the build gave it; installed, it is beside the program, where it is looked for first. Only
# its entry point is exported, and it takes nothing of ours but headers.
function(vorlix_add_own_library name)
    cmake_parse_arguments(L "" "FOR;LOADER;DEFINITION" "SOURCES;INCLUDES;LINK" ${ARGN})
    add_library(${name} MODULE ${L_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Sources")
    if(L_INCLUDES)
        target_include_directories(${name} SYSTEM PRIVATE ${L_INCLUDES})
    endif()
    target_link_libraries(${name} PRIVATE ${L_LINK})
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON AUTOMOC OFF)
    if(TARGET ${L_FOR})
        set_property(SOURCE ${L_LOADER} APPEND PROPERTY COMPILE_DEFINITIONS "${L_DEFINITION}=\"$<TARGET_FILE:${name}>\"")
        add_dependencies(${L_FOR} ${name})
    endif()
endfunction()

# Tests of one module: Tests/<Module>/*Tests.cpp. A file ending in IntegrationTests.cpp
# starts real processes, sockets or services; PeerTests.cpp runs real third-party programs.
# Each kind becomes its own executable so ctest can select them by label.
function(vorlix_add_tests module)
    cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
    vorlix_module_dir(${module} dir)
    vorlix_resolve_links(Vorlix${module}Tests libs ${T_LIBS})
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
        vorlix_add_test_executable("Vorlix${module}Tests_${kind}" ${kind} SOURCES ${${kind}} LIBS ${libs})
    endforeach()
endfunction()

# Whether AUTOMOC must see FILE, into OUT: a .cpp or .h under ROOT when it, or for a .cpp the
# header of its name beside it (which AUTOMOC reads with it), holds Q_OBJECT or its kin or
# includes a .moc file. Any other file counts as needing it: it may be generated, not yet written.
function(vorlix_needs_moc file root out)
    cmake_path(IS_PREFIX root "${file}" NORMALIZE under_root)
    if(NOT under_root OR NOT file MATCHES "\\.(cpp|h)$" OR NOT EXISTS "${file}")
        set(${out} TRUE PARENT_SCOPE)
        return()
    endif()
    string(REGEX REPLACE "\\.cpp$" ".h" header "${file}")
    set(moc "")
    foreach(f IN ITEMS "${file}" "${header}")
        if(EXISTS "${f}" AND NOT moc)
            file(STRINGS "${f}" moc LIMIT_COUNT 1
                REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_ENUM_NS|#include[ \t]*\"[^\"]*\\.moc\"")
        endif()
    endforeach()
    if(moc)
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Whether AUTOMOC must see any of the FILES of a target under ROOT (vorlix_needs_moc), into OUT.
# A target with none is built without it: AUTOMOC's scan and its empty generated file are two
# build steps per executable that yield nothing. A file that gains Q_OBJECT needs a reconfigure.
function(vorlix_target_needs_moc out root)
    foreach(file IN LISTS ARGN)
        vorlix_needs_moc("${file}" "${root}" moc)
        if(moc)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# Replaces the test files in SOURCES_VAR with batches: files that include several of them
# each, so that the headers and the templates they instantiate are compiled once per batch
# rather than once per file. The batches are written into the build folder and include the
# files by their path under Tests/ (on every test's include path), never by an absolute path,
# so that ccache (with CCACHE_BASEDIR) shares their objects between checkouts. A batch is
# rewritten only when its list changes; the compiler's dependency file names the included
# files, so an edited test rebuilds its batch; a file added or removed reruns the configure
# through the CONFIGURE_DEPENDS globs.
#
# The files are sorted before they are split, so every machine puts the same files together
# and a clash between two files' names shows everywhere at once. A file whose helpers clash
# with another's keeps its whole body in a namespace named after it (vorlix::<fileName>),
# which hides the other file's names from it and its own from the rest. A file AUTOMOC must
# see (Q_OBJECT and its kin, or an included .moc) is compiled on its own, as is a batch of
# one; a file that gains Q_OBJECT needs a reconfigure to leave its batch.
function(vorlix_test_batches target sources_var)
    if(NOT VORLIX_TEST_BATCH_SIZE MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "VORLIX_TEST_BATCH_SIZE is '${VORLIX_TEST_BATCH_SIZE}'; it counts files, from 1.")
    endif()
    set(root "${PROJECT_SOURCE_DIR}/Tests")
    set(alone "")
    set(batched "")
    foreach(file IN LISTS ${sources_var})
        vorlix_needs_moc("${file}" "${root}" moc)
        if(file MATCHES "\\.cpp$" AND NOT moc)
            list(APPEND batched "${file}")
        else()
            list(APPEND alone "${file}")
        endif()
    endforeach()
    vorlix_write_batches(outputs single included FILES ${batched} ROOT "${root}" SIZE ${VORLIX_TEST_BATCH_SIZE}
        DIR "${CMAKE_CURRENT_BINARY_DIR}/${target}Batches" TITLE "test files of ${target}, compiled as one (VORLIX_TEST_BATCHES)")
    list(APPEND alone ${single})
    # A fixture in an unnamed namespace of an included file counts, for GCC, as a type from a
    # header with internal linkage, and gtest's test classes derived from it draw a warning.
    if(outputs)
        set_source_files_properties(${outputs} PROPERTIES
            COMPILE_OPTIONS -Wno-subobject-linkage SKIP_AUTOMOC ON)
    endif()
    set(${sources_var} ${alone} ${outputs} PARENT_SCOPE)
endfunction()

# The environment every test runs in, as a list of NAME=VALUE into OUT: Qt without a display,
# the leak checker's suppressions for Qt's and the system libraries' own leaks, and the
# sanitizers stopping at their first report, a trap among them (VORLIX_UBSAN_TRAP ends the
# undefined-behaviour checks in one, and AddressSanitizer then prints where it fired).
# The runtime's watch on dynamic thread-local blocks is off: GCC 12's takes a block that happens
# to start 16 bytes into a page for an old glibc's header and reads a size from before it, and
# the leak check at exit then dies scanning it ("Tracer caught signal 11"), reporting nothing.
function(vorlix_test_environment out)
    set(${out}
        "QT_QPA_PLATFORM=offscreen"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/Support/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:handle_sigill=1:intercept_tls_get_addr=0"
        PARENT_SCOPE)
endfunction()

# One test executable with the house's flags, labelled `kind` in ctest. LAUNCHER runs the
# program (and its test listing) as its argument, for tests that need a prepared world.
function(vorlix_add_test_executable target kind)
    cmake_parse_arguments(E "" "LAUNCHER;TIMEOUT" "SOURCES;LIBS;MORE_LABELS" ${ARGN})
    if(NOT E_TIMEOUT)
        set(E_TIMEOUT 180)
    endif()
    set(sources ${E_SOURCES})
    if(VORLIX_TEST_BATCHES)
        vorlix_test_batches(${target} sources)
    endif()
    add_executable(${target} ${sources})
    # Bounded by memory (the pool is made where the tests are enabled, CMakeLists.txt).
    set_target_properties(${target} PROPERTIES JOB_POOL_COMPILE vorlix_test_compile)
    vorlix_target_needs_moc(moc "${PROJECT_SOURCE_DIR}/Tests" ${E_SOURCES})
    if(NOT moc)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
    target_link_libraries(${target} PRIVATE VorlixTestSupport ${E_LIBS})
    target_compile_options(${target} PRIVATE ${VORLIX_TEST_OPTIONS})
    # The sanitizers' per-check data is full of pointers; in a position-independent
    # executable each becomes a dynamic relocation, a fifth of the file. The objects stay
    # -fPIC, so addresses of Qt's functions still resolve to Qt's own copies.
    target_link_options(${target} PRIVATE -no-pie)
    target_precompile_headers(${target} REUSE_FROM VorlixTestSupport)
    # ctest runs each test suite of the executable as one test (cmake/VorlixTestSuites.cmake),
    # listed when ctest starts and the executable is newer than its list. A launcher runs the
    # program, and its listing, as its argument.
    vorlix_test_environment(environment)
    string(JOIN ";" labels ${kind} ${E_MORE_LABELS})
    set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    string(CONCAT include_text
        "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
        "  if(NOT EXISTS [==[${suites_file}]==] OR\n"
        "     NOT [==[${suites_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
        "     NOT [==[${suites_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
        "    include([==[${PROJECT_SOURCE_DIR}/cmake/VorlixTestSuites.cmake]==])\n"
        "    vorlix_discover_suites(\n"
        "      EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
        "      EXECUTOR [==[${E_LAUNCHER}]==]\n"
        "      WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
        "      CTEST_FILE [==[${suites_file}]==]\n"
        "      TIMEOUT ${E_TIMEOUT}\n"
        "      DISCOVERY_TIMEOUT 60\n"
        "      LABELS [==[${labels}]==]\n"
        "      ENVIRONMENT [==[${environment}]==])\n"
        "  endif()\n"
        "  include([==[${suites_file}]==])\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT "${include_text}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
