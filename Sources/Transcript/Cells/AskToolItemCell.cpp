/*
 * Turns a question call and its result into rows of question and answer, and shows them as stacked
 * child cells. askToolContent gives a waiting line until there is a result, then a record filled
 * with the answers askAnswers reads from the result text. The cell keeps one question widget and
 * one answer widget per row: contentChanged matches their number to the rows and fills them, then
 * place sets their geometry. All sizes come from the static layout, which asks the child cells'
 * own layout functions, so a height can be measured without a widget.
 */
#include "Transcript/Cells/AskToolItemCell.h"

#include "Base/Text/Text.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/UserTextItemCell.h"

#include <QRegularExpression>

namespace vorlix {

namespace {

using Content = TranscriptCellContent;

Content::StatusLine questionLine(const std::string& question)
{
    // A question is the agent's own text: shown as it is, never read for tags.
    return Content::StatusLine { question, "questionmark.bubble", SymbolTint::secondary, false, false, std::nullopt, false, TextTransition::none, {}, {} };
}

} // namespace

// The pattern is not anchored, so a pair may stand anywhere in its line: 1. "Color?"="Red" stores
// Red under Color?. Both sides need at least one character, so "Color?"="" stores nothing and that
// question stays unanswered.
std::map<std::string, std::string> askAnswers(const std::string& resultText)
{
    // Greedy on both sides: with two pairs on a line the question runs to the last quote-equals-
    // quote, so neither question of that line is answered.
    static const QRegularExpression pair(QStringLiteral("\"(.+)\"=\"(.+)\""));
    std::map<std::string, std::string> answers;
    std::string_view rest = resultText;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view piece = trimSpacesAndTabs(rest.substr(0, end));
        // With no further line feed the rest becomes empty, which ends the loop after the last
        // line.
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
        if (piece.empty())
            continue;
        const auto match = pair.match(QString::fromUtf8(piece.data(), qsizetype(piece.size())));
        if (match.hasMatch())
            answers[match.captured(1).toStdString()] = match.captured(2).toStdString();
    }
    return answers;
}

TranscriptCellContent::Value askToolContent(const AskToolUse& toolUse, const std::optional<ToolResult>& toolResult)
{
    if (!toolResult)
        return Content::StatusLine { "Asking a question\u2026", "questionmark.bubble", SymbolTint::secondary, true, false, std::nullopt, false,
            TextTransition::none, {}, {} };
    const auto answers = askAnswers(toolResult->content);
    Content::AskRecord record;
    for (const auto& question : toolUse.questions) {
        // Looked up by exact text, so two rows that ask the same question show the same answer.
        const auto found = answers.find(question.question);
        record.rows.push_back({ question.question, found == answers.end() ? std::nullopt : std::optional(found->second) });
    }
    return record;
}

AskToolItemCell::AskToolItemCell(QWidget* parent) : TranscriptCell(Kind::askRecord, parent) { }

const TranscriptCellContent::AskRecord& AskToolItemCell::record() const
{
    // Handed out by reference, so the empty record has to outlive the call.
    static const Content::AskRecord none;
    const auto* record = content().as<Content::AskRecord>();
    return record ? *record : none;
}

// Spacing goes between pieces and never after the last. With questions 20 high and one answer 30
// high in the first of two rows, the question takes 0 to 20, its answer 28 to 58, the second
// question 66 to 86, and the height is 86.
AskToolItemCell::Layout AskToolItemCell::layout(const TranscriptCellContent::AskRecord& record, qreal width, const QFont& font)
{
    Layout layout;
    qreal y = 0;
    for (std::size_t i = 0; i < record.rows.size(); ++i) {
        if (i > 0)
            y += rowSpacing;
        Layout::Row row;
        const qreal lineHeight = ToolStatusItemCell::layout(questionLine(record.rows[i].question), width, font).height;
        row.question = QRectF(0, y, width, lineHeight);
        y += lineHeight;
        if (const auto& answer = record.rows[i].answer) {
            y += rowSpacing;
            const qreal bubbleHeight = UserTextItemCell::layout(Content::UserText { *answer, false }, width, font).height;
            row.answer = QRectF(0, y, width, bubbleHeight);
            y += bubbleHeight;
        }
        layout.rows.push_back(row);
    }
    layout.height = y;
    return layout;
}

void AskToolItemCell::contentChanged()
{
    const auto& rows = record().rows;
    // Both lists shrink and grow together, so one index names the same row in each.
    while (m_questions.size() > rows.size()) {
        delete m_questions.back();
        m_questions.pop_back();
        delete m_answers.back();
        m_answers.pop_back();
    }
    while (m_questions.size() < rows.size()) {
        m_questions.push_back(new ToolStatusItemCell(this));
        m_answers.push_back(new UserTextItemCell(this));
    }
    const TranscriptCellEnvironment inner { environment().font, environment().context, std::nullopt };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_questions[i]->setContent(Content { questionLine(rows[i].question), content().isObsolete }, inner);
        m_questions[i]->show();
        if (rows[i].answer) {
            m_answers[i]->setContent(Content { Content::UserText { *rows[i].answer, false }, content().isObsolete }, inner);
            m_answers[i]->show();
        } else {
            m_answers[i]->hide();
        }
    }
    // New rows do not have to change the cell's size, so the children are placed here and not just
    // on a resize.
    place();
}

void AskToolItemCell::resizeEvent(QResizeEvent*)
{
    place();
}

void AskToolItemCell::place()
{
    const auto shown = layout(record(), width(), environment().font);
    // The second bound keeps the index inside the widget lists if a resize comes before
    // contentChanged has matched them to the rows.
    for (std::size_t i = 0; i < shown.rows.size() && i < m_questions.size(); ++i) {
        m_questions[i]->setGeometry(shown.rows[i].question.toAlignedRect());
        if (shown.rows[i].answer)
            m_answers[i]->setGeometry(shown.rows[i].answer->toAlignedRect());
    }
}

} // namespace vorlix
