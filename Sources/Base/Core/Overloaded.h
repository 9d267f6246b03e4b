#pragma once

namespace vorlix {

// One callable made of several, for std::visit over a variant: each case finds its own call
// operator.
template<class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Spelled out for the compilers that deduce no aggregate's arguments (clang before 17).
template<class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace vorlix
