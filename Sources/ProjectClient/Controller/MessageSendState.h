#pragma once

namespace vorlix {

// What a project window shows of its agent's progress with a message.
enum class MessageSendState { idle, creatingProject, sending, stopping };

} // namespace vorlix
