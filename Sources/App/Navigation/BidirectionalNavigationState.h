#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vorlix {

// A browser-style history of a window's sidebar selections with a current position. Writing a
// selection drops the entries after the current one and appends, even a repeat of the current
// entry; back and forward only move the position.
template<class Element>
class BidirectionalNavigationState {
public:
    explicit BidirectionalNavigationState(Element first) : m_history { std::move(first) } { }

    const std::vector<Element>& history() const { return m_history; }
    std::ptrdiff_t selectionIndex() const { return m_selectionIndex; }

    const Element& selection() const { return m_history[static_cast<std::size_t>(m_selectionIndex)]; }
    void setSelection(Element element)
    {
        m_history.resize(static_cast<std::size_t>(m_selectionIndex) + 1);
        m_history.push_back(std::move(element));
        m_selectionIndex = static_cast<std::ptrdiff_t>(m_history.size()) - 1;
    }

    bool canGoBack() const { return m_selectionIndex > 0; }
    bool canGoForward() const { return m_selectionIndex < static_cast<std::ptrdiff_t>(m_history.size()) - 1; }
    void goBack()
    {
        if (canGoBack())
            --m_selectionIndex;
    }
    void goForward()
    {
        if (canGoForward())
            ++m_selectionIndex;
    }

    bool operator==(const BidirectionalNavigationState&) const = default;

private:
    std::vector<Element> m_history;
    std::ptrdiff_t m_selectionIndex = 0;
};

} // namespace vorlix
