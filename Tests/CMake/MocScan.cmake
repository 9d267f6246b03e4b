cmake_minimum_required(VERSION 3.25)

# Which files and targets the configure builds with AUTOMOC (cmake/VorlixModule.cmake,
# vorlix_needs_moc and vorlix_target_needs_moc): one small file per way a file can need it or not.
include("${VORLIX_CMAKE_DIR}/VorlixModule.cmake")

file(REMOVE_RECURSE "${WORK}")
function(write path text)
    file(WRITE "${WORK}/Tests/${path}" "${text}\n")
endfunction()

write(Plain.cpp "#include <QObject>\nstruct Plain {};")
write(Plain.h "#pragma once\nstruct PlainHeader {};")
write(Object.cpp "#include <QObject>\nclass Object : public QObject {\n    Q_OBJECT\n};")
write(Gadget.h "#pragma once\nstruct Gadget {\n    Q_GADGET\n};")
write(Included.cpp "void f();\n#include \"Included.moc\"")
write(Sibling.cpp "#include \"Sibling.h\"")
write(Sibling.h "#pragma once\nclass Sibling : public QObject {\n    Q_OBJECT\n};")
write(Namespace.cpp "namespace N {\nQ_NAMESPACE\n}")
file(WRITE "${WORK}/Outside.cpp" "struct Outside {};\n")

set(root "${WORK}/Tests")
set(cases
    "Tests/Plain.cpp|FALSE" "Tests/Plain.h|FALSE" "Tests/Object.cpp|TRUE" "Tests/Gadget.h|TRUE"
    "Tests/Included.cpp|TRUE" "Tests/Sibling.cpp|TRUE" "Tests/Namespace.cpp|TRUE"
    # Not a source under the root, or not written yet: assumed to need it.
    "Outside.cpp|TRUE" "Tests/Generated.cpp|TRUE" "Tests/Resources.qrc|TRUE")
set(failures "")
foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 expected)
    vorlix_needs_moc("${WORK}/${file}" "${root}" moc)
    if(NOT moc STREQUAL expected)
        list(APPEND failures "${file} gave ${moc}, expected ${expected}")
    endif()
endforeach()

vorlix_target_needs_moc(moc "${root}" "${root}/Plain.cpp" "${root}/Plain.h")
if(moc)
    list(APPEND failures "a target of plain files needs AUTOMOC")
endif()
vorlix_target_needs_moc(moc "${root}" "${root}/Plain.cpp" "${root}/Sibling.cpp" "${root}/Plain.h")
if(NOT moc)
    list(APPEND failures "a target with a Q_OBJECT header beside one of its files does without AUTOMOC")
endif()
vorlix_target_needs_moc(moc "${root}")
if(moc)
    list(APPEND failures "a target of no files needs AUTOMOC")
endif()

if(failures)
    list(JOIN failures "\n" failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "accepted")
