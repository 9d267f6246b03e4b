#include "Base/Text/SharedText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include <sys/mman.h>

namespace vorlix {

namespace {

constexpr std::size_t smallestBlock = 4096;
constexpr std::size_t largestGrowth = 8u << 20;
constexpr std::size_t hugePage = 2u << 20;

// A block of at least `capacity` bytes, and how many it really has. Blocks of megabytes are laid
// on huge-page boundaries and marked for huge pages: the texts of a 50 MB log fill one in
// fresh memory, and at 4 kB a page the kernel's faults then cost ten times the copying.
std::shared_ptr<char> allocateBlock(std::size_t& capacity)
{
    void* memory = nullptr;
    if (capacity >= hugePage) {
        capacity = (capacity + hugePage - 1) / hugePage * hugePage;
        memory = std::aligned_alloc(hugePage, capacity);
#ifdef MADV_HUGEPAGE
        // Only a hint: without it the block works the same, on small pages.
        if (memory)
            ::madvise(memory, capacity, MADV_HUGEPAGE);
#endif
    } else {
        memory = std::malloc(capacity);
    }
    if (!memory)
        throw std::bad_alloc();
    return std::shared_ptr<char>(static_cast<char*>(memory), [](char* block) { std::free(block); });
}

} // namespace

SharedText::SharedText(std::string text)
{
    if (text.empty())
        return;
    auto owned = std::make_shared<const std::string>(std::move(text));
    m_text = *owned;
    m_storage = std::move(owned);
}

std::ostream& operator<<(std::ostream& out, const SharedText& text)
{
    return out << text.view();
}

char* SharedTextArena::room(std::size_t bytes)
{
    if (m_capacity - m_used < bytes) {
        // Doubling up to a bound: few blocks for a large log, few bytes for a small one, and at
        // most the bound left unused at the end.
        std::size_t capacity = std::max({ bytes, smallestBlock, std::min(m_capacity * 2, largestGrowth) });
        m_block = allocateBlock(capacity);
        m_capacity = capacity;
        m_used = 0;
    }
    return m_block.get() + m_used;
}

SharedText SharedTextArena::add(std::string_view text)
{
    if (text.empty())
        return {};
    char* start = room(text.size());
    std::memcpy(start, text.data(), text.size());
    m_used += text.size();
    return SharedText(m_block, std::string_view(start, text.size()));
}

SharedText SharedTextArena::append(const SharedText& text, std::initializer_list<std::string_view> parts)
{
    std::size_t extra = 0;
    for (const auto part : parts)
        extra += part.size();
    if (extra == 0)
        return text;
    const bool isLast = m_block && !text.empty() && text.m_storage.get() == m_block.get()
        && text.data() + text.size() == m_block.get() + m_used;
    char* start = nullptr;
    std::size_t length = 0;
    if (isLast && m_capacity - m_used >= extra) {
        start = m_block.get() + m_used - text.size();
        length = text.size();
    } else {
        // `text` keeps its own block alive while it is copied out of it.
        start = room(text.size() + extra);
        if (!text.empty())
            std::memcpy(start, text.data(), text.size());
        length = text.size();
        m_used += text.size();
    }
    for (const auto part : parts) {
        if (part.empty())
            continue;
        std::memcpy(start + length, part.data(), part.size());
        length += part.size();
    }
    m_used += extra;
    return SharedText(m_block, std::string_view(start, length));
}

} // namespace vorlix
