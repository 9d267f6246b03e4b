#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// Scripted answers kept apart by a marker that their requests' bodies hold (a project's folder,
// say), so that turns running at once against one fake service each get their own script.
template<class Answer>
class MarkedAnswers {
public:
    void push(std::string marker, Answer answer)
    {
        for (auto& [known, queue] : m_queues) {
            if (known == marker) {
                queue.push_back(std::move(answer));
                return;
            }
        }
        m_queues.emplace_back(std::move(marker), std::deque<Answer> {}).second.push_back(std::move(answer));
    }

    // The next answer of the first marker the body holds that still has one.
    std::optional<Answer> take(const std::string& body)
    {
        for (auto& [marker, queue] : m_queues) {
            if (!queue.empty() && body.find(marker) != std::string::npos) {
                Answer answer = std::move(queue.front());
                queue.pop_front();
                return answer;
            }
        }
        return std::nullopt;
    }

    void clear() { m_queues.clear(); }

private:
    std::vector<std::pair<std::string, std::deque<Answer>>> m_queues;
};

} // namespace vorlix
