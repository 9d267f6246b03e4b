/*
 * Builds and edits the set of variables handed to a child. Every edit works on a map held by
 * value, so this process's own environ is only ever read, in current(). entries() flattens the map
 * into strings in name order.
 */
#include "Base/Process/Process.h"

#include <unistd.h>

extern char** environ;

namespace vorlix {

Process::Environment Process::Environment::current()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        // The first "=" ends the name, so "A=B=C" gives A the value "B=C". An entry with no "=",
        // or starting with one, is skipped.
        if (equals == std::string_view::npos || equals == 0)
            continue;
        // emplace() keeps the first entry when a name occurs twice, whereas set() overwrites.
        environment.m_values.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

void Process::Environment::set(std::string name, std::string value)
{
    m_values.insert_or_assign(std::move(name), std::move(value));
}

void Process::Environment::unset(const std::string& name)
{
    m_values.erase(name);
}

void Process::Environment::unsetIf(const std::function<bool(const std::string& name)>& predicate)
{
    std::erase_if(m_values, [&](const auto& entry) { return predicate(entry.first); });
}

std::optional<std::string> Process::Environment::value(const std::string& name) const
{
    auto found = m_values.find(name);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> Process::Environment::entries() const
{
    std::vector<std::string> result;
    result.reserve(m_values.size());
    for (const auto& [name, value] : m_values)
        result.push_back(name + "=" + value);
    return result;
}

} // namespace vorlix
