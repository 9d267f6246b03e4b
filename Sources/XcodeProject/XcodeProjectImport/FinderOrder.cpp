#include "XcodeProject/XcodeProjectImport/FinderOrder.h"

#include "Base/Text/Text.h"

namespace vorlix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::weak_ordering localizedStandardCompare(std::string_view lhs, std::string_view rhs)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        if (isDigit(lhs[i]) && isDigit(rhs[j])) {
            auto endI = i;
            auto endJ = j;
            while (endI < lhs.size() && isDigit(lhs[endI]))
                ++endI;
            while (endJ < rhs.size() && isDigit(rhs[endJ]))
                ++endJ;
            auto a = lhs.substr(i, endI - i);
            auto b = rhs.substr(j, endJ - j);
            while (a.size() > 1 && a.front() == '0')
                a.remove_prefix(1);
            while (b.size() > 1 && b.front() == '0')
                b.remove_prefix(1);
            if (a.size() != b.size())
                return a.size() < b.size() ? std::weak_ordering::less : std::weak_ordering::greater;
            if (const auto order = a.compare(b); order != 0)
                return order < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
            i = endI;
            j = endJ;
            continue;
        }
        // Compare the non-digit runs as wholes, so case folding sees whole characters.
        auto endI = i;
        auto endJ = j;
        while (endI < lhs.size() && !isDigit(lhs[endI]))
            ++endI;
        while (endJ < rhs.size() && !isDigit(rhs[endJ]))
            ++endJ;
        const auto a = lhs.substr(i, endI - i);
        const auto b = rhs.substr(j, endJ - j);
        const auto common = std::min(a.size(), b.size());
        if (const auto order = caseInsensitiveCompare(a.substr(0, common), b.substr(0, common)); order != 0)
            return order;
        if (a.size() != b.size()) {
            // One run is a prefix of the other: the shorter ends where the longer goes on, so
            // compare what follows the shorter with the longer's next character.
            return caseInsensitiveCompare(a, b);
        }
        i = endI;
        j = endJ;
    }
    if (i < lhs.size())
        return std::weak_ordering::greater;
    if (j < rhs.size())
        return std::weak_ordering::less;
    return std::weak_ordering::equivalent;
}

} // namespace vorlix
