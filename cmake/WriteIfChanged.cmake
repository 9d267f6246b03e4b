# Writes TEXT to the generated file PATH unless it already holds it: an unchanged file keeps
# its time stamp, so a reconfigure rebuilds nothing.
function(vorlix_write_if_changed path text)
    if(EXISTS "${path}")
        file(READ "${path}" old)
    else()
        set(old "")
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${path}" "${text}")
    endif()
endfunction()
