# The agent backends: the modules under AI/ that each drive one kind of agent. They implement the
# contract of AI/Agent side by side and never use one another; what two of them need belongs in
# AI/Agent. Then the folder tree says what the link graph does, and a backend can be changed or
# left out without reading the others.
set(VORLIX_AI_BACKENDS AIClaudeCode AICodex AIInApp)

# Stops the configure when module NAME, if it is a backend, links another backend (LINKS) or one
# of its SOURCES includes another backend's header, by its path under Sources/ or by a relative
# path. The compiler alone would refuse the first kind of include only, and with a message that
# does not say why; ROOT is what the file names in the message are relative to.
function(vorlix_check_backend name)
    cmake_parse_arguments(B "" "ROOT" "SOURCES;LINKS" ${ARGN})
    if(NOT name IN_LIST VORLIX_AI_BACKENDS)
        return()
    endif()
    set(folders "")
    set(leaves "")
    foreach(other IN LISTS VORLIX_AI_BACKENDS)
        if(other STREQUAL name)
            continue()
        endif()
        foreach(link IN LISTS B_LINKS)
            if(link MATCHES "^Vorlix(::)?${other}$")
                message(FATAL_ERROR "Vorlix${name} links ${link}, another agent backend. Backends never use one "
                    "another: move what both need to AI/Agent.")
            endif()
        endforeach()
        vorlix_module_dir(${other} dir)
        list(APPEND folders "${dir}")
        get_filename_component(leaf "${dir}" NAME)
        list(APPEND leaves "${leaf}")
    endforeach()
    list(JOIN folders "|" folders)
    list(JOIN leaves "|" leaves)
    set(pattern "^[ \t]*#[ \t]*include[ \t]*[\"<]((${folders})/|(\\.\\./)+(${leaves})/)")
    foreach(file IN LISTS B_SOURCES)
        file(STRINGS "${file}" hits REGEX "${pattern}")
        if(hits)
            list(GET hits 0 hit)
            string(STRIP "${hit}" hit)
            file(RELATIVE_PATH shown "${B_ROOT}" "${file}")
            message(FATAL_ERROR "${shown} (Vorlix${name}) has ${hit}, a header of another agent backend. Backends "
                "never include one another: move what both need to AI/Agent.")
        endif()
    endforeach()
endfunction()
