#include "Base/Core/Error.h"

namespace vorlix {

const char* Error::what() const noexcept
{
    try {
        if (m_what.empty())
            m_what = description();
        return m_what.c_str();
    } catch (...) {
        return "vorlix::Error";
    }
}

} // namespace vorlix
