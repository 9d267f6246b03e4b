#include "Transcript/Cells/QuestionPromptItemCell.h"

#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/TranscriptStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <utility>

namespace vorlix {

namespace {

using Content = TranscriptCellContent;

const QString otherTitle = QStringLiteral("Other\u2026");

Content::StatusLine questionLineContent(const std::string& question)
{
    return Content::StatusLine { question, "questionmark.bubble", SymbolTint::secondary, true, false, std::nullopt, false, TextTransition::none, {}, {} };
}

// Every row is one control high whatever it holds, so the form's height follows from its
// questions alone and a choice never re-measures the row.
qreal rowHeight(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).height()) + 8;
}

QFont fieldFont(const QFont& font)
{
    QFont small = font;
    small.setPointSizeF(10);
    return small;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

const std::string QuestionPromptItemCell::otherTag = std::string("\0__other__", 10);

struct QuestionPromptItemCell::Block {
    AskQuestion question;
    ToolStatusItemCell* line = nullptr;
    QLabel* summary = nullptr;
    std::vector<QAbstractButton*> options;
    QAbstractButton* other = nullptr;
    QLineEdit* field = nullptr;
    QLabel* description = nullptr;
    QButtonGroup* group = nullptr;
};

QuestionPromptItemCell::QuestionPromptItemCell(QWidget* parent) : TranscriptCell(Kind::questionPrompt, parent), m_submit(new QPushButton(QStringLiteral("Submit"), this))
{
    m_submit->setAccessibleName(QStringLiteral("Submit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
}

QuestionPromptItemCell::~QuestionPromptItemCell() = default;

const TranscriptCellContent::QuestionPrompt& QuestionPromptItemCell::prompt() const
{
    static const Content::QuestionPrompt none;
    const auto* prompt = content().as<Content::QuestionPrompt>();
    return prompt ? *prompt : none;
}

QuestionPromptItemCell::Layout QuestionPromptItemCell::layout(const TranscriptCellContent::QuestionPrompt& prompt, qreal width, const QFont& font)
{
    Layout layout;
    const qreal row = rowHeight(font);
    qreal y = 0;
    for (const auto& question : prompt.questions) {
        Layout::Block block;
        const qreal lineHeight = ToolStatusItemCell::layout(questionLineContent(question.question), width, font).height;
        block.line = QRectF(0, y, width, lineHeight);
        y += lineHeight + rowSpacing;
        const std::size_t rows = question.options.size() + 1 + (question.multiSelect ? 1 : 0);
        for (std::size_t i = 0; i < rows; ++i) {
            block.rows.push_back(QRectF(choiceIndent, y, std::max<qreal>(1, width - choiceIndent), row));
            y += row;
        }
        y += questionSpacing;
        layout.blocks.push_back(std::move(block));
    }
    const qreal buttonWidth = std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Submit"))) + 24;
    layout.submit = QRectF(choiceIndent, y + 4, buttonWidth, row);
    layout.height = layout.submit.bottom() + 4;
    return layout;
}

void QuestionPromptItemCell::contentChanged()
{
    // A recycled cell taking the row of another request starts afresh; the same request keeps
    // what the user chose.
    const auto* before = previousContent().as<Content::QuestionPrompt>();
    if (!continuesRow() || !before || !(*before == prompt()) || m_blocks.size() != prompt().questions.size()) {
        m_singleSelections.clear();
        m_multiSelections.clear();
        m_customText.clear();
        rebuild();
    } else {
        const TranscriptCellEnvironment inner { environment().font, environment().context, std::nullopt };
        for (auto& block : m_blocks)
            block->line->setContent(Content { questionLineContent(block->question.question), false }, inner);
    }
    refresh();
    place();
}

void QuestionPromptItemCell::rebuild()
{
    m_blocks.clear();
    for (QObject* made : std::exchange(m_made, {}))
        delete made;
    const TranscriptCellEnvironment inner { environment().font, environment().context, std::nullopt };
    for (const auto& question : prompt().questions) {
        auto block = std::make_unique<Block>();
        block->question = question;
        block->line = new ToolStatusItemCell(this);
        block->line->setContent(Content { questionLineContent(question.question), false }, inner);
        const std::string text = question.question;
        if (question.multiSelect) {
            block->summary = new QLabel(this);
            block->summary->setAccessibleName(qt(question.header));
        } else {
            block->group = new QButtonGroup(this);
            block->group->setExclusive(true);
        }
        const auto makeButton = [&](const QString& title) -> QAbstractButton* {
            QAbstractButton* button = question.multiSelect ? static_cast<QAbstractButton*>(new QCheckBox(title, this)) : new QRadioButton(title, this);
            button->setAccessibleName(title);
            if (block->group)
                block->group->addButton(button);
            return button;
        };
        for (const auto& option : question.options) {
            auto* button = makeButton(qt(option.label));
            const std::string label = option.label;
            connect(button, &QAbstractButton::clicked, this, [this, question, label](bool on) { choose(question, label, on); });
            block->options.push_back(button);
        }
        block->other = makeButton(otherTitle);
        connect(block->other, &QAbstractButton::clicked, this, [this, question](bool on) { choose(question, otherTag, on); });
        block->field = new QLineEdit(this);
        block->field->setPlaceholderText(QStringLiteral("Type your answer\u2026"));
        block->field->setAccessibleName(QStringLiteral("Type your answer\u2026"));
        block->field->setFont(fieldFont(environment().font));
        connect(block->field, &QLineEdit::textEdited, this, [this, text](const QString& typed) {
            m_customText[text] = typed.toStdString();
            refresh();
        });
        connect(block->field, &QLineEdit::returnPressed, this, [this] {
            if (allAnswered())
                submit();
        });
        block->description = new QLabel(this);
        block->description->setForegroundRole(QPalette::PlaceholderText);
        // The first option of a single choice is chosen when the form first shows it.
        if (!question.multiSelect && !question.options.empty() && !m_singleSelections.contains(text))
            m_singleSelections[text] = question.options.front().label;
        m_blocks.push_back(std::move(block));
    }
    for (const auto& block : m_blocks) {
        m_made.push_back(block->line);
        if (block->summary)
            m_made.push_back(block->summary);
        if (block->group)
            m_made.push_back(block->group);
        m_made.insert(m_made.end(), block->options.begin(), block->options.end());
        m_made.insert(m_made.end(), { block->other, block->field, block->description });
    }
    for (QObject* made : m_made) {
        if (auto* widget = qobject_cast<QWidget*>(made))
            widget->show();
    }
}

void QuestionPromptItemCell::choose(const AskQuestion& question, const std::string& tag, bool on)
{
    const std::string& text = question.question;
    if (!question.multiSelect) {
        m_singleSelections[text] = tag;
        if (tag == otherTag)
            focusField(text);
        else
            m_customText.erase(text);
    } else {
        auto& chosen = m_multiSelections[text];
        if (on)
            chosen.insert(tag);
        else
            chosen.erase(tag);
        if (tag == otherTag) {
            if (on)
                focusField(text);
            else
                m_customText.erase(text);
        }
    }
    refresh();
}

void QuestionPromptItemCell::focusField(const std::string& question)
{
    for (auto& block : m_blocks) {
        if (block->question.question == question) {
            block->field->show();
            block->field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

bool QuestionPromptItemCell::isAnswered(const AskQuestion& question) const
{
    const auto custom = m_customText.find(question.question);
    const bool hasCustom = custom != m_customText.end() && !custom->second.empty();
    if (!question.multiSelect) {
        const auto found = m_singleSelections.find(question.question);
        if (found == m_singleSelections.end() || found->second.empty())
            return false;
        return found->second != otherTag || hasCustom;
    }
    const auto found = m_multiSelections.find(question.question);
    if (found == m_multiSelections.end() || found->second.empty())
        return false;
    return !found->second.contains(otherTag) || hasCustom;
}

bool QuestionPromptItemCell::allAnswered() const
{
    return std::all_of(prompt().questions.begin(), prompt().questions.end(), [this](const AskQuestion& question) { return isAnswered(question); });
}

std::map<std::string, std::string> QuestionPromptItemCell::answers() const
{
    std::map<std::string, std::string> answers;
    for (const auto& question : prompt().questions) {
        const auto customFound = m_customText.find(question.question);
        const std::string custom = customFound == m_customText.end() ? std::string() : customFound->second;
        if (!question.multiSelect) {
            const auto found = m_singleSelections.find(question.question);
            const std::string selection = found == m_singleSelections.end() ? std::string() : found->second;
            answers[question.question] = selection == otherTag ? custom : selection;
            continue;
        }
        const auto found = m_multiSelections.find(question.question);
        const std::set<std::string> chosen = found == m_multiSelections.end() ? std::set<std::string> {} : found->second;
        std::vector<std::string> parts;
        for (const auto& option : question.options) {
            if (chosen.contains(option.label))
                parts.push_back(option.label);
        }
        if (chosen.contains(otherTag) && !custom.empty())
            parts.push_back(custom);
        answers[question.question] = joined(parts);
    }
    return answers;
}

void QuestionPromptItemCell::submit()
{
    // Sent as often as the user asks: the form stays until the request is no longer pending.
    if (!allAnswered())
        return;
    if (environment().context.actionHandler)
        environment().context.actionHandler(TranscriptAction { TranscriptAction::RespondToQuestion { prompt().requestId, answers() } });
}

void QuestionPromptItemCell::refresh()
{
    for (auto& block : m_blocks) {
        const AskQuestion& question = block->question;
        const std::string& text = question.question;
        std::set<std::string> chosen;
        if (question.multiSelect) {
            if (const auto found = m_multiSelections.find(text); found != m_multiSelections.end())
                chosen = found->second;
        } else if (const auto found = m_singleSelections.find(text); found != m_singleSelections.end() && !found->second.empty()) {
            chosen.insert(found->second);
        }
        const auto customFound = m_customText.find(text);
        const std::string custom = customFound == m_customText.end() ? std::string() : customFound->second;
        const bool otherChosen = chosen.contains(otherTag);

        // An exclusive group cannot be cleared button by button.
        if (block->group)
            block->group->setExclusive(false);
        for (std::size_t i = 0; i < block->options.size(); ++i) {
            const QSignalBlocker blocker(block->options[i]);
            block->options[i]->setChecked(chosen.contains(question.options[i].label));
        }
        {
            const QSignalBlocker blocker(block->other);
            block->other->setChecked(otherChosen);
        }
        if (block->group)
            block->group->setExclusive(true);

        if (block->summary) {
            std::vector<std::string> parts;
            for (const auto& option : question.options) {
                if (chosen.contains(option.label))
                    parts.push_back(option.label);
            }
            if (otherChosen)
                parts.push_back(custom.empty() ? "Other" : custom);
            block->summary->setText(parts.empty() ? QStringLiteral("Choose\u2026") : qt(joined(parts)));
        }

        block->field->setVisible(otherChosen);
        if (block->field->text().toStdString() != custom)
            block->field->setText(qt(custom));

        std::optional<std::size_t> described;
        if (!otherChosen && chosen.size() == 1) {
            for (std::size_t i = 0; i < question.options.size(); ++i) {
                if (question.options[i].label == *chosen.begin()) {
                    if (!question.options[i].description.empty())
                        described = i;
                    break;
                }
            }
        }
        block->description->setVisible(described.has_value());
        block->description->setText(described ? qt(question.options[*described].description) : QString());
        block->description->setProperty("option", described ? int(*described) : -1);
    }
    m_submit->setEnabled(allAnswered());
    place();
}

void QuestionPromptItemCell::resizeEvent(QResizeEvent*)
{
    place();
}

void QuestionPromptItemCell::place()
{
    const auto shown = layout(prompt(), width(), environment().font);
    const qreal gap = rowSpacing;
    for (std::size_t b = 0; b < m_blocks.size() && b < shown.blocks.size(); ++b) {
        auto& block = *m_blocks[b];
        const auto& frames = shown.blocks[b];
        block.line->setGeometry(frames.line.toAlignedRect());
        std::size_t row = 0;
        if (block.summary)
            block.summary->setGeometry(frames.rows[row++].toAlignedRect());
        const auto placeBeside = [&](QAbstractButton* button, const QRectF& frame) {
            const qreal buttonWidth = std::min<qreal>(button->sizeHint().width(), frame.width());
            button->setGeometry(QRectF(frame.left(), frame.top(), buttonWidth, frame.height()).toAlignedRect());
            return QRectF(frame.left() + buttonWidth + gap, frame.top(), std::max<qreal>(1, frame.width() - buttonWidth - gap), frame.height());
        };
        const int described = block.description->property("option").toInt();
        for (std::size_t i = 0; i < block.options.size(); ++i) {
            const QRectF rest = placeBeside(block.options[i], frames.rows[row++]);
            if (int(i) == described)
                block.description->setGeometry(rest.toAlignedRect());
        }
        const QRectF rest = placeBeside(block.other, frames.rows[row]);
        block.field->setGeometry(QRectF(rest.left(), rest.top() + 2, std::min<qreal>(rest.width(), 240), rest.height() - 4).toAlignedRect());
    }
    m_submit->setGeometry(shown.submit.toAlignedRect());
}

std::vector<QAbstractButton*> QuestionPromptItemCell::optionButtons(std::size_t index) const
{
    return m_blocks.at(index)->options;
}

QAbstractButton* QuestionPromptItemCell::otherButton(std::size_t index) const
{
    return m_blocks.at(index)->other;
}

QLineEdit* QuestionPromptItemCell::otherField(std::size_t index) const
{
    return m_blocks.at(index)->field;
}

QLabel* QuestionPromptItemCell::summaryLabel(std::size_t index) const
{
    return m_blocks.at(index)->summary;
}

QLabel* QuestionPromptItemCell::descriptionLabel(std::size_t index) const
{
    return m_blocks.at(index)->description;
}

ToolStatusItemCell* QuestionPromptItemCell::questionLine(std::size_t index) const
{
    return m_blocks.at(index)->line;
}

} // namespace vorlix
