// The one definition of nlohmann's string literals when the build reads its header with them
// only declared (cmake/NlohmannJSON.cmake says why).
#include <nlohmann/json.hpp>

#ifdef VORLIX_NLOHMANN_LITERALS_OUT_OF_LINE

nlohmann::json nlohmann::literals::json_literals::operator""_json(const char* s, std::size_t n)
{
    return nlohmann::json::parse(s, s + n);
}

nlohmann::json::json_pointer nlohmann::literals::json_literals::operator""_json_pointer(const char* s, std::size_t n)
{
    return nlohmann::json::json_pointer(std::string(s, n));
}

#endif
