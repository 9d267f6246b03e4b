#include "UIShared/Theme/FontPreload.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

#include <condition_variable>
#include <mutex>

namespace vorlix::FontPreload {

struct Configuration::State {
    std::mutex mutex;
    std::condition_variable told;
    enum class Next { Wait, Fill, Stop } next = Next::Wait;
};

Configuration::Configuration()
    : m_state(std::make_shared<State>())
    , m_reading(Thread([state = m_state] {
        FcInit();
        std::unique_lock lock(state->mutex);
        state->told.wait(lock, [&] { return state->next != State::Next::Wait; });
        if (state->next != State::Next::Fill)
            return;
        lock.unlock();
        (void)QFontDatabase::families();
    }))
{ }

Configuration::~Configuration()
{
    wait();
}

void Configuration::fillDatabase()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->next == State::Next::Wait)
        m_state->next = State::Next::Fill;
    m_state->told.notify_all();
}

void Configuration::wait()
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->next == State::Next::Wait)
            m_state->next = State::Next::Stop;
        m_state->told.notify_all();
    }
    m_reading.join();
}

} // namespace vorlix::FontPreload
