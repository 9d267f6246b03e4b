#pragma once

#include "Transcript/Cells/TranscriptCell.h"

namespace vorlix {

// The marker where the agent's context was cleared: a hairline either side of a capsule whose
// words "Cleared Context" are cut out of it.
class NewConversationView final : public TranscriptCell {
public:
    explicit NewConversationView(QWidget* parent = nullptr);
    static qreal height(const QFont& font);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace vorlix
