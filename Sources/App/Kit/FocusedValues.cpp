#include "App/Kit/FocusedValues.h"

#include <algorithm>

namespace vorlix {

FocusedValuePublisher::FocusedValuePublisher(QWidget* view, Publish publish) : m_view(view), m_publish(std::move(publish))
{
    FocusedValueRegistry::shared().m_publishers.push_back(this);
    invalidate();
}

FocusedValuePublisher::~FocusedValuePublisher()
{
    std::erase(FocusedValueRegistry::shared().m_publishers, this);
    invalidate();
}

void FocusedValuePublisher::invalidate()
{
    FocusedValueRegistry::shared().invalidate();
}

FocusedValueRegistry& FocusedValueRegistry::shared()
{
    static FocusedValueRegistry registry;
    return registry;
}

FocusedValues FocusedValueRegistry::values(const QWidget* window) const
{
    FocusedValues values;
    if (!window)
        return values;
    // Copied first: a publisher may make or drop another one while it fills in.
    const auto publishers = m_publishers;
    for (auto* publisher : publishers) {
        if (std::find(m_publishers.begin(), m_publishers.end(), publisher) == m_publishers.end())
            continue;
        const QWidget* view = publisher->m_view;
        // A view still in the window but hidden from it (a page not on show) offers nothing.
        if (!view || view->window() != window || (view != window && !view->isVisibleTo(window)))
            continue;
        publisher->m_publish(values);
    }
    return values;
}

} // namespace vorlix
