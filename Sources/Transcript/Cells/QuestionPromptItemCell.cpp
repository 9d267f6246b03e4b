/*
 * Shows an agent's questions as a form and sends the answers when all are given. The state lives
 * in three maps keyed by the question's text: single choices, multiple choices and typed text.
 * User input changes a map, then `refresh` brings the widgets in line with the maps and `place`
 * sets their geometry. New content either keeps the maps and widgets or clears the maps and
 * rebuilds the widgets.
 */
#include "Transcript/Cells/QuestionPromptItemCell.h"

#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/TranscriptStyle.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWheelEvent>

#include <utility>

namespace vorlix {

namespace {

using Content = TranscriptCellContent;

const QString otherTitle = QStringLiteral("Other\u2026");

// Used both to measure the line and to fill it, so the height in `layout` fits what is shown.
Content::StatusLine questionLineContent(const std::string& question)
{
    return Content::StatusLine { question, "questionmark.bubble", SymbolTint::secondary, true, false, std::nullopt, false, TextTransition::none, {}, {} };
}

// Every row is one control high whatever it holds, so the form's height follows from its
// questions alone and a choice never re-measures the row.
qreal rowHeight(const QFont& font)
{
    // A font height of 16.3 gives 17 + 10 = 27.
    return std::ceil(QFontMetricsF(font).height()) + 10;
}

QFont fieldFont(const QFont& font)
{
    QFont small = font;
    small.setPointSizeF(10);
    return small;
}

// {"A", "B"} becomes "A, B"; no parts give an empty string.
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

// A pop-up menu that leaves the wheel to the transcript, so that scrolling past the form never
// changes an answer.
class MenuPicker final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // An ignored wheel event goes on to the parent widget.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

} // namespace

// The length is given because the leading null would otherwise end the string at once: one null
// and nine characters make 10. The null keeps the tag apart from an option labelled "__other__".
const std::string QuestionPromptItemCell::otherTag = std::string("\0__other__", 10);

// The widgets of one question. Either `picker` or `menuButton` is set, by the question's
// `multiSelect`, and the other stays null. The pointers own nothing: the widgets are children of
// the cell and `rebuild` deletes them through `m_made`.
struct QuestionPromptItemCell::Block {
    AskQuestion question;
    ToolStatusItemCell* line = nullptr;
    // A single choice: its pop-up menu, whose item n (past the options and the divider) is
    // "Other…".
    QComboBox* picker = nullptr;
    // A multiple choice: its menu button and the button's toggles.
    QToolButton* menuButton = nullptr;
    // Toggle n belongs to option n of the question; `refresh` relies on this. The toggle for
    // "Other…" is kept outside the list.
    std::vector<QAction*> toggles;
    QAction* otherToggle = nullptr;
    QLineEdit* field = nullptr;
    QLabel* description = nullptr;
};

// The button is made once and is not in `m_made`, so it survives each rebuild.
QuestionPromptItemCell::QuestionPromptItemCell(QWidget* parent) : TranscriptCell(Kind::questionPrompt, parent), m_submit(new QPushButton(QStringLiteral("Submit"), this))
{
    m_submit->setAccessibleName(QStringLiteral("Submit"));
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
}

// Defined here because destroying the blocks needs the complete Block type.
QuestionPromptItemCell::~QuestionPromptItemCell() = default;

// Gives an empty prompt when the content is of another kind, so callers simply find no questions.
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
        // A cell narrower than the indent still gets a row one point wide, never a negative width.
        block.row = QRectF(choiceIndent, y, std::max<qreal>(1, width - choiceIndent), row);
        y += row + questionSpacing;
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
        // Cleared before the rebuild, which sets a default choice only where none is stored.
        m_singleSelections.clear();
        m_multiSelections.clear();
        m_customText.clear();
        rebuild();
    } else {
        // The form is kept, and only the question lines take the new font and context.
        const TranscriptCellEnvironment inner { environment().font, environment().context, std::nullopt };
        for (auto& block : m_blocks)
            block->line->setContent(Content { questionLineContent(block->question.question), false }, inner);
    }
    refresh();
    place();
}

void QuestionPromptItemCell::rebuild()
{
    // The blocks go first, as they point to the widgets deleted next. `m_made` is emptied before
    // the deletions and so never lists a deleted widget.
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
            block->menuButton = new QToolButton(this);
            block->menuButton->setAccessibleName(qt(question.header));
            block->menuButton->setPopupMode(QToolButton::InstantPopup);
            block->menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
            // The menu is the button's child and the toggles are the menu's, so deleting the
            // button removes them all; `m_made` needs the button only.
            auto* menu = new QMenu(block->menuButton);
            const auto addToggle = [&](const QString& title, const std::string& tag) {
                QAction* toggle = menu->addAction(title);
                toggle->setCheckable(true);
                // The question is captured by copy, since equal new content can replace the prompt
                // while this toggle lives on. `triggered` is not sent by `setChecked`, so
                // `refresh` can set the toggles without coming back here.
                connect(toggle, &QAction::triggered, this, [this, question, tag](bool on) { choose(question, tag, on); });
                return toggle;
            };
            for (const auto& option : question.options)
                block->toggles.push_back(addToggle(qt(option.label), option.label));
            menu->addSeparator();
            block->otherToggle = addToggle(otherTitle, otherTag);
            block->menuButton->setMenu(menu);
        } else {
            block->picker = new MenuPicker(this);
            // The label is not shown: the header names the choice to assistive technology.
            block->picker->setAccessibleName(qt(question.header));
            for (const auto& option : question.options)
                block->picker->addItem(qt(option.label));
            // The divider takes an index too: with three options it is item 3 and "Other…" is item
            // 4.
            block->picker->insertSeparator(block->picker->count());
            block->picker->addItem(otherTitle);
            const int other = block->picker->count() - 1;
            const std::vector<AskQuestion::Option> options = question.options;
            // `activated` is also sent when the current item is picked again, so choosing "Other…"
            // twice returns the focus to the field. The divider's index fails the range check
            // below.
            connect(block->picker, &QComboBox::activated, this, [this, question, options, other](int index) {
                if (index == other)
                    choose(question, otherTag, true);
                else if (index >= 0 && std::size_t(index) < options.size())
                    choose(question, options[std::size_t(index)].label, true);
            });
        }
        block->field = new QLineEdit(this);
        block->field->setPlaceholderText(QStringLiteral("Type your answer\u2026"));
        block->field->setAccessibleName(QStringLiteral("Type your answer\u2026"));
        block->field->setFont(fieldFont(environment().font));
        // Sent for typing only, not for the `setText` in `refresh`, so the two do not call each
        // other in a circle.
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
        if (block->picker)
            m_made.push_back(block->picker);
        if (block->menuButton)
            m_made.push_back(block->menuButton);
        m_made.insert(m_made.end(), { block->field, block->description });
    }
    // Children added to a parent that is already visible stay hidden until shown. The field and
    // the description are shown here too, and the `refresh` that follows hides those not needed.
    for (QObject* made : m_made) {
        if (auto* widget = qobject_cast<QWidget*>(made))
            widget->show();
    }
}

// Stores one choice and updates the form. A single choice replaces the one before; a multiple
// choice adds or removes its tag. Leaving "Other…" drops the typed text, while changing another
// toggle of a multiple choice keeps it.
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
        // Creates the entry if needed, and unticking everything leaves an empty set, which
        // `isAnswered` counts as no answer.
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
            // `refresh` has not run yet, so the field may still be hidden; it is shown first so
            // that it can take the focus at once.
            block->field->show();
            block->field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// "Other…" counts only with typed text, even beside other choices: "A" and "Other…" ticked with an
// empty field is unanswered, and typing "x" completes it. A single choice with an empty label is
// unanswered too.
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

// Decides both whether the button is enabled and whether `submit` sends; true for a prompt without
// questions.
bool QuestionPromptItemCell::allAnswered() const
{
    return std::all_of(prompt().questions.begin(), prompt().questions.end(), [this](const AskQuestion& question) { return isAnswered(question); });
}

// Gives one entry per question, keyed by its text. The typed text stands in for the tag of
// "Other…", so the tag itself never leaves the cell.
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
        // Goes through the options, not the set, to keep their order on the form: options "B" and
        // "A", both ticked, with "x" typed give "B, A, x".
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

// Derives every widget's state from the maps, so it must run after each change to them. It ends
// with `place` because a new choice can change the width of its control.
void QuestionPromptItemCell::refresh()
{
    for (auto& block : m_blocks) {
        const AskQuestion& question = block->question;
        const std::string& text = question.question;
        // A single choice becomes a set of at most one, so the code below treats both kinds alike.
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

        if (block->picker) {
            // The pop-up shows the choice; none while nothing is chosen (a question without options).
            int shown = -1;
            if (otherChosen) {
                // "Other…" is the last item, after the divider.
                shown = block->picker->count() - 1;
            } else {
                for (std::size_t i = 0; i < question.options.size(); ++i) {
                    if (chosen.contains(question.options[i].label)) {
                        shown = int(i);
                        break;
                    }
                }
            }
            // This index comes from the stored choice and not from the user, so the picker's
            // signals are held back.
            const QSignalBlocker blocker(block->picker);
            block->picker->setCurrentIndex(shown);
        }
        if (block->menuButton) {
            std::vector<std::string> parts;
            for (std::size_t i = 0; i < block->toggles.size(); ++i) {
                const bool on = chosen.contains(question.options[i].label);
                block->toggles[i]->setChecked(on);
                if (on)
                    parts.push_back(question.options[i].label);
            }
            block->otherToggle->setChecked(otherChosen);
            // The button's text follows the typing: "A, Other" with an empty field becomes "A, x"
            // once "x" is typed.
            if (otherChosen)
                parts.push_back(custom.empty() ? "Other" : custom);
            block->menuButton->setText(parts.empty() ? QStringLiteral("Choose\u2026") : qt(joined(parts)));
        }

        block->field->setVisible(otherChosen);
        // Setting the text moves the cursor to the end, so equal text is left alone; otherwise
        // typing in the middle would lose its place.
        if (block->field->text().toStdString() != custom)
            block->field->setText(qt(custom));

        // A description is shown only for exactly one chosen option, and not for "Other…", whose
        // field takes the same place in the row. Two ticked options show none.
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
    }
    m_submit->setEnabled(allAnswered());
    place();
}

void QuestionPromptItemCell::resizeEvent(QResizeEvent*)
{
    place();
}

// Applies `layout` to the widgets and divides each row between its control and what follows it.
// The frames come from the current prompt and the blocks from the last rebuild, so the loop stops
// at the shorter list.
void QuestionPromptItemCell::place()
{
    const auto shown = layout(prompt(), width(), environment().font);
    for (std::size_t b = 0; b < m_blocks.size() && b < shown.blocks.size(); ++b) {
        auto& block = *m_blocks[b];
        const auto& frames = shown.blocks[b];
        block.line->setGeometry(frames.line.toAlignedRect());
        QWidget* choice = block.picker ? static_cast<QWidget*>(block.picker) : block.menuButton;
        const QRectF row = frames.row;
        // The control is as wide as it asks to be, up to the whole row. If it fills the row, the
        // rest is kept at a width of 1.
        const qreal choiceWidth = std::min<qreal>(choice->sizeHint().width(), row.width());
        choice->setGeometry(QRectF(row.left(), row.top(), choiceWidth, row.height()).toAlignedRect());
        const QRectF rest(row.left() + choiceWidth + rowSpacing, row.top(), std::max<qreal>(1, row.width() - choiceWidth - rowSpacing), row.height());
        // Two points are taken off above and below, so a row of 27 holds a field of 23. The field
        // is at most 240 wide: 174 points of space are filled, 400 are not.
        block.field->setGeometry(QRectF(rest.left(), rest.top() + 2, std::min<qreal>(rest.width(), 240), rest.height() - 4).toAlignedRect());
        block.description->setGeometry(rest.toAlignedRect());
    }
    m_submit->setGeometry(shown.submit.toAlignedRect());
}

// Null for a multiple choice. As in the functions below, an index past the last question throws
// std::out_of_range, and the widgets returned last until the next rebuild.
QComboBox* QuestionPromptItemCell::picker(std::size_t index) const
{
    return m_blocks.at(index)->picker;
}

// Null for a single choice.
QToolButton* QuestionPromptItemCell::menuButton(std::size_t index) const
{
    return m_blocks.at(index)->menuButton;
}

// A copy of the list in option order, without "Other…"; empty for a single choice.
std::vector<QAction*> QuestionPromptItemCell::optionToggles(std::size_t index) const
{
    return m_blocks.at(index)->toggles;
}

// Null for a single choice, whose "Other…" is an item of the picker.
QAction* QuestionPromptItemCell::otherToggle(std::size_t index) const
{
    return m_blocks.at(index)->otherToggle;
}

// Present for either kind of question, though hidden until "Other…" is chosen.
QLineEdit* QuestionPromptItemCell::otherField(std::size_t index) const
{
    return m_blocks.at(index)->field;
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
