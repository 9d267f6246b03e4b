#pragma once

#include "Transcript/Cells/TranscriptCell.h"
#include "Transcript/Model/ToolUses.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class ToolStatusItemCell;
class UserTextItemCell;

// The answers in a question call's result: one per line that holds a quoted question, an equals
// sign and a quoted answer, keyed by the question's exact text; a later line for the same
// question wins. Nothing else of the result is read.
std::map<std::string, std::string> askAnswers(const std::string& resultText);

// What a question call shows: "Asking a question…" while it waits, then each question with the
// answer its result gave (none for a question the result does not answer).
TranscriptCellContent::Value askToolContent(const AskToolUse& toolUse, const std::optional<ToolResult>& toolResult);

// The record of an answered question call: every question as a line, and under it the user's
// answer in the bubble of a user message. It has no controls.
class AskToolItemCell final : public TranscriptCell {
public:
    static constexpr qreal rowSpacing = 8;

    struct Layout {
        struct Row {
            QRectF question;
            std::optional<QRectF> answer;
        };
        std::vector<Row> rows;
        qreal height = 0;
    };

    explicit AskToolItemCell(QWidget* parent = nullptr);

    static Layout layout(const TranscriptCellContent::AskRecord& record, qreal width, const QFont& font);
    const std::vector<ToolStatusItemCell*>& questionLines() const { return m_questions; }
    const std::vector<UserTextItemCell*>& answerBubbles() const { return m_answers; }

protected:
    void contentChanged() override;
    void resizeEvent(QResizeEvent*) override;

private:
    const TranscriptCellContent::AskRecord& record() const;
    void place();

    std::vector<ToolStatusItemCell*> m_questions;
    // One per row, hidden where the row has no answer.
    std::vector<UserTextItemCell*> m_answers;
};

} // namespace vorlix
