#pragma once

namespace vorlix {

// Which detail a project window shows beside its conversation.
enum class DetailPanel { sourceFiles = 0, appPreview = 1 };

} // namespace vorlix
