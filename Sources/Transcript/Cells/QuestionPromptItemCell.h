#pragma once

#include "Transcript/Cells/TranscriptCell.h"
#include "Transcript/Model/ToolUses.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vorlix {

class ToolStatusItemCell;

// The live form of a question the agent waits on: per question its line, one radio button per
// option (check boxes where several may be chosen) and "Other…" with a field for a free answer;
// then "Submit", which sends every answer at once as the transcript action respondToQuestion.
// A question is known by its text: two questions with one text share their choice and answer.
// The choices live as long as the cell shows the same request.
class QuestionPromptItemCell final : public TranscriptCell {
public:
    // The tag of "Other…": no option's label can equal it, and it never leaves the cell.
    static const std::string otherTag;
    static constexpr qreal questionSpacing = 10;
    static constexpr qreal rowSpacing = 6;
    static constexpr qreal choiceIndent = 20;

    struct Layout {
        struct Block {
            QRectF line;
            // The summary of a multiple choice, then one row per option, then "Other…".
            std::vector<QRectF> rows;
        };
        std::vector<Block> blocks;
        QRectF submit;
        qreal height = 0;
    };

    explicit QuestionPromptItemCell(QWidget* parent = nullptr);
    ~QuestionPromptItemCell() override;

    static Layout layout(const TranscriptCellContent::QuestionPrompt& prompt, qreal width, const QFont& font);

    // For tests: the controls of the question at `index`, in the form's order.
    QPushButton* submitButton() const { return m_submit; }
    std::vector<QAbstractButton*> optionButtons(std::size_t index) const;
    QAbstractButton* otherButton(std::size_t index) const;
    QLineEdit* otherField(std::size_t index) const;
    QLabel* summaryLabel(std::size_t index) const;
    QLabel* descriptionLabel(std::size_t index) const;
    ToolStatusItemCell* questionLine(std::size_t index) const;
    bool isAnswered(const AskQuestion& question) const;
    // The answers as they would be sent now.
    std::map<std::string, std::string> answers() const;

protected:
    void contentChanged() override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Block;

    const TranscriptCellContent::QuestionPrompt& prompt() const;
    void rebuild();
    void place();
    void refresh();
    void choose(const AskQuestion& question, const std::string& tag, bool on);
    void focusField(const std::string& question);
    bool allAnswered() const;
    void submit();

    std::vector<std::unique_ptr<Block>> m_blocks;
    // The block's widgets and groups, deleted when the form is made again.
    std::vector<QObject*> m_made;
    QPushButton* m_submit;
    std::map<std::string, std::string> m_singleSelections;
    std::map<std::string, std::set<std::string>> m_multiSelections;
    std::map<std::string, std::string> m_customText;
};

} // namespace vorlix
