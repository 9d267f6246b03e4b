#pragma once

#include <unistd.h>
#include <utility>

namespace vorlix {

// Sole owner of a file descriptor: closes it when it goes, hands it on when moved.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) { }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return m_fd; }
    bool isValid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return isValid(); }

    // Gives up ownership without closing.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes what it holds and takes fd instead.
    void reset(int fd = -1) noexcept
    {
        int old = std::exchange(m_fd, fd);
        if (old >= 0)
            ::close(old);
    }
    // close() can report a deferred write error (e.g. on NFS); callers that wrote through the
    // descriptor check it rather than letting the destructor drop it. -1 with errno on failure.
    int close() noexcept
    {
        int fd = std::exchange(m_fd, -1);
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd = -1;
};

} // namespace vorlix
