#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorlix {

// Immutable UTF-8 text whose copies share one storage. It is a value like std::string: equality,
// hashing and its JSON form are those of its content. Many texts can be cut from one block
// (SharedTextArena), so that making them costs a copy of their bytes but no allocation each;
// the block lives while any text made from it does.
class SharedText {
public:
    SharedText() = default;
    // Takes over the string's storage.
    SharedText(std::string text);
    SharedText(const char* text) : SharedText(std::string(text)) { }
    explicit SharedText(std::string_view text) : SharedText(std::string(text)) { }

    // A text inside memory that `storage` keeps alive and unchanged, as shared_ptr's aliasing
    // constructor shares an owner: the caller vouches for both.
    static SharedText aliasing(std::shared_ptr<const void> storage, std::string_view text)
    {
        return text.empty() ? SharedText() : SharedText(std::move(storage), text);
    }

    SharedText(const SharedText&) = default;
    SharedText& operator=(const SharedText&) = default;
    // A moved-from text is empty, as a moved-from std::string is in practice.
    SharedText(SharedText&& other) noexcept
        : m_storage(std::move(other.m_storage))
        , m_text(std::exchange(other.m_text, {}))
    {
    }
    SharedText& operator=(SharedText&& other) noexcept
    {
        m_storage = std::move(other.m_storage);
        m_text = std::exchange(other.m_text, {});
        return *this;
    }

    std::string_view view() const { return m_text; }
    operator std::string_view() const { return m_text; }
    std::string str() const { return std::string(m_text); }
    const char* data() const { return m_text.data(); }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

    friend bool operator==(const SharedText& lhs, const SharedText& rhs) { return lhs.m_text == rhs.m_text; }

private:
    friend class SharedTextArena;

    // A text that lies inside memory which `storage` keeps alive and which never changes.
    SharedText(std::shared_ptr<const void> storage, std::string_view text) : m_storage(std::move(storage)), m_text(text) { }

    std::shared_ptr<const void> m_storage;
    std::string_view m_text;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

// Writes texts one after another into large blocks that they then share. Bytes once handed out
// never change: a text can only grow in place while nothing has been added after it, and then
// only into bytes no other text sees. Not for use from two threads at once; the texts it made
// are plain immutable values.
class SharedTextArena {
public:
    SharedText add(std::string_view text);
    // `text` followed by `parts`: in place when `text` is the last text added here, else copied.
    SharedText append(const SharedText& text, std::initializer_list<std::string_view> parts);

private:
    char* room(std::size_t bytes);

    std::shared_ptr<char> m_block;
    std::size_t m_used = 0;
    std::size_t m_capacity = 0;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::SharedText> {
    std::size_t operator()(const vorlix::SharedText& text) const noexcept { return std::hash<std::string_view>()(text.view()); }
};
