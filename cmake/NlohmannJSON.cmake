# nlohmann/json.hpp defines its two string literals (_json and _json_pointer) inline, and the
# body of _json parses with the map-ordered nlohmann::json. GCC therefore instantiates that
# type's whole parser (lexer, SAX builder, value constructors) at the end of every file that
# includes the header, used or not, and a precompiled header does not spare it: it is about
# half of what an otherwise empty file of ours costs to compile. Nothing here uses the
# literals, so the build reads a copy of the header in which both are only declared; one
# definition of each is compiled once, in Base (JSON/NlohmannLiterals.cpp).
#
# The copy is made from the installed header at configure time and every other nlohmann
# header still comes from the installation. Should the installed text differ from what is
# expected (another release), the installed header is used as it is.
#
# Sets VORLIX_NLOHMANN_INCLUDE_DIR (empty when the installed header is used) and
# VORLIX_NLOHMANN_LITERALS_OUT_OF_LINE.
function(vorlix_prepare_nlohmann_json)
    set(VORLIX_NLOHMANN_INCLUDE_DIR "" PARENT_SCOPE)
    set(VORLIX_NLOHMANN_LITERALS_OUT_OF_LINE OFF PARENT_SCOPE)
    get_target_property(dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
    set(installed "")
    foreach(dir IN LISTS dirs)
        if(EXISTS "${dir}/nlohmann/json.hpp")
            set(installed "${dir}/nlohmann/json.hpp")
            break()
        endif()
    endforeach()
    if(NOT installed)
        return()
    endif()
    file(READ "${installed}" text)
    set(json_literal [=[inline nlohmann::json operator "" _json(const char* s, std::size_t n)
{
    return nlohmann::json::parse(s, s + n);
}]=])
    set(pointer_literal [=[inline nlohmann::json::json_pointer operator "" _json_pointer(const char* s, std::size_t n)
{
    return nlohmann::json::json_pointer(std::string(s, n));
}]=])
    string(FIND "${text}" "${json_literal}" at_json)
    string(FIND "${text}" "${pointer_literal}" at_pointer)
    if(at_json EQUAL -1 OR at_pointer EQUAL -1)
        message(STATUS "nlohmann/json.hpp is not the expected release: its string literals stay inline")
        return()
    endif()
    string(REPLACE "${json_literal}" [=[nlohmann::json operator "" _json(const char* s, std::size_t n);]=] text "${text}")
    string(REPLACE "${pointer_literal}"
        [=[nlohmann::json::json_pointer operator "" _json_pointer(const char* s, std::size_t n);]=] text "${text}")
    set(root "${PROJECT_BINARY_DIR}/include/ThirdParty")
    set(copy "${root}/nlohmann/json.hpp")
    vorlix_write_if_changed("${copy}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${installed}")
    set(VORLIX_NLOHMANN_INCLUDE_DIR "${root}" PARENT_SCOPE)
    set(VORLIX_NLOHMANN_LITERALS_OUT_OF_LINE ON PARENT_SCOPE)
endfunction()

vorlix_prepare_nlohmann_json()
