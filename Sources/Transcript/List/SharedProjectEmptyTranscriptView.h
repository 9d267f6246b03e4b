#pragma once

#include <QWidget>

namespace vorlix {

// What a shared project shows over its transcript while its conversation is still empty: that
// it is a copy of someone's project, and how to begin. Main thread.
class SharedProjectEmptyTranscriptView final : public QWidget {
public:
    static constexpr const char* title = "Shared Project";
    static constexpr const char* symbol = "square.and.arrow.down";
    static constexpr const char* description = "Send a message to start a conversation.";

    explicit SharedProjectEmptyTranscriptView(QWidget* parent = nullptr);
};

} // namespace vorlix
