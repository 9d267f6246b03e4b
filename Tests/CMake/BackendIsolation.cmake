cmake_minimum_required(VERSION 3.25)

# One case of the rule that agent backends never use one another (cmake/VorlixBackends.cmake):
# writes a source tree for CASE under WORK and checks every backend of it as the configure does.
include("${VORLIX_CMAKE_DIR}/VorlixModule.cmake")

file(REMOVE_RECURSE "${WORK}")
function(write path text)
    file(WRITE "${WORK}/${path}" "${text}\n")
endfunction()

# What every case shares: backends that include the contract, their own headers and a folder
# whose name only starts like a sibling's, all of which is allowed.
write(Sources/AI/ClaudeCode/ClaudeAgent.cpp "#include \"AI/ClaudeCode/ClaudeAgent.h\"\n#include \"AI/Agent/AgentConnection.h\"")
write(Sources/AI/Codex/CodexAgent.cpp "#include \"AI/Codex/CodexAgent.h\"\n#include \"AI/Agent/AgentParameters.h\"\n#include \"AI/CodexNotes/Note.h\"")
write(Sources/AI/InApp/Tools/Tool.cpp "#include \"AI/InApp/Tools/Tool.h\"\n#include \"../AICoder.h\"\n// #include \"AI/Codex/CodexAgent.h\" was here")
set(links_AIClaudeCode VorlixAIAgent VorlixAIModel)
set(links_AICodex VorlixAIAgent VorlixAIModel ICU::uc)
set(links_AIInApp VorlixAIAgent)

if(CASE STREQUAL "sibling-include")
    write(Sources/AI/InApp/Tools/Leak.cpp "#include \"AI/InApp/Tools/Tool.h\"\n#include \"AI/Codex/CodexAgent.h\"")
elseif(CASE STREQUAL "relative-include")
    write(Sources/AI/ClaudeCode/Leak.h "#pragma once\n#include \"../Codex/CodexLaunch.h\"")
elseif(CASE STREQUAL "angle-include")
    write(Sources/AI/Codex/Leak.cpp "  #  include <AI/ClaudeCode/ClaudeLaunch.h>")
elseif(CASE STREQUAL "sibling-link")
    list(APPEND links_AICodex VorlixAIClaudeCode)
elseif(NOT CASE STREQUAL "apart")
    message(FATAL_ERROR "Unknown case ${CASE}")
endif()

foreach(backend IN LISTS VORLIX_AI_BACKENDS)
    vorlix_module_dir(${backend} dir)
    file(GLOB_RECURSE sources "${WORK}/Sources/${dir}/*.cpp" "${WORK}/Sources/${dir}/*.h")
    vorlix_check_backend(${backend} ROOT "${WORK}" SOURCES ${sources} LINKS ${links_${backend}})
endforeach()
message(STATUS "accepted")
