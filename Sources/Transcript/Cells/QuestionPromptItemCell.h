#pragma once

#include "Transcript/Cells/TranscriptCell.h"
#include "Transcript/Model/ToolUses.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vorlix {

class ToolStatusItemCell;

// The live form of a question the agent waits on: per question its line, then one row with its
// choice (a pop-up menu of the options, a divider and "Other…"; where several may be chosen, a
// menu button of toggles whose title sums them up) and beside it the field for a free answer or
// the chosen option's description; then "Submit", which sends every answer at once as the
// transcript action respondToQuestion.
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
            // The choice, and beside it the field or the description.
            QRectF row;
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
    // A single choice's pop-up menu (null for a multiple choice): the options, a divider, "Other…".
    QComboBox* picker(std::size_t index) const;
    // A multiple choice's menu button (null for a single choice) and its toggles.
    QToolButton* menuButton(std::size_t index) const;
    std::vector<QAction*> optionToggles(std::size_t index) const;
    QAction* otherToggle(std::size_t index) const;
    QLineEdit* otherField(std::size_t index) const;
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
