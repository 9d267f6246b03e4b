#include "App/Menus/StandardEditCommands.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>
#include <optional>
#include <string_view>

namespace vorlix {

namespace {

// What the focused text field can do now.
struct TextField {
    bool canUndo = false;
    bool canRedo = false;
    bool hasSelection = false;
    bool isEditable = false;
    // A password's text is neither copied nor cut.
    bool hidesText = false;
    bool hasText = false;
};

template<class Editor>
TextField fromDocumentEditor(const Editor& editor)
{
    const QTextDocument* document = editor.document();
    const bool editable = !editor.isReadOnly();
    return { editable && document->isUndoAvailable(), editable && document->isRedoAvailable(), editor.textCursor().hasSelection(), editable,
        false, !document->isEmpty() };
}

std::optional<TextField> textField(const QWidget& focus)
{
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&focus))
        return fromDocumentEditor(*edit);
    if (const auto* edit = qobject_cast<const QTextEdit*>(&focus))
        return fromDocumentEditor(*edit);
    const auto* line = qobject_cast<const QLineEdit*>(&focus);
    // A spin box and an editable combo box keep the keyboard focus themselves and hand the
    // keys to the line inside them.
    if (!line && (qobject_cast<const QAbstractSpinBox*>(&focus) || qobject_cast<const QComboBox*>(&focus)))
        line = focus.findChild<const QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!line)
        return std::nullopt;
    return TextField { line->isUndoAvailable(), line->isRedoAvailable(), line->hasSelectedText(), !line->isReadOnly(),
        line->echoMode() != QLineEdit::Normal, !line->text().isEmpty() };
}

// Whether the focused widget, or a view around it, takes the key before any menu would: what
// Qt asks before it lets a shortcut act. A read-only field takes no Paste, a transcript's text
// takes Copy while some of it is selected.
bool takes(QWidget& focus, QKeyCombination key)
{
    QKeyEvent override(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
    override.setAccepted(false);
    QCoreApplication::sendEvent(&focus, &override);
    return override.isAccepted();
}

// The key pressed and released in the focused widget, as the keyboard gives it.
void press(const QPointer<QWidget>& target, QKeyCombination key)
{
    if (!target)
        return;
    QKeyEvent down(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QCoreApplication::sendEvent(target, &down);
    if (!target)
        return;
    QKeyEvent up(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
    QCoreApplication::sendEvent(target, &up);
}

} // namespace

void StandardEditCommands::addTo(std::vector<Menu>& menus, QWidget* focus)
{
    const auto edit = std::find_if(menus.begin(), menus.end(), [](const Menu& menu) { return menu.id == "edit"; });
    if (edit == menus.end())
        return;
    auto& items = edit->items;
    // The commands' "Delete" joins the group, and the separator they put before it goes.
    std::optional<MenuItem> viewDelete;
    if (const auto found = std::find_if(items.begin(), items.end(), [](const MenuItem& item) { return item.id == "edit.delete"; });
        found != items.end()) {
        viewDelete = std::move(*found);
        items.erase(found);
    }
    std::erase_if(items, [](const MenuItem& item) { return item.id == "edit.separator"; });

    const std::optional<TextField> field = focus ? textField(*focus) : std::nullopt;
    const QPointer<QWidget> target(focus);
    // An item is on when the focused widget takes its key and, in a text field, has what the key
    // works on; a widget of another kind that takes the key knows for itself.
    const auto command = [&](std::string_view id, std::string_view title, QKeyCombination key, bool available) {
        const bool enabled = focus && takes(*focus, key) && (!field || available);
        return MenuItem::command(id, title, "", key, enabled, [target, key] { press(target, key); });
    };
    const bool copies = field && field->hasSelection && !field->hidesText;
    const bool editable = field && field->isEditable;
    // The keys are made as combinations outright: in a batch, an operator| of this namespace hides
    // Qt's for a modifier and a key.
    std::vector<MenuItem> group;
    group.reserve(items.size() + 10);
    group.push_back(command("edit.undo", "Undo", QKeyCombination(Qt::ControlModifier, Qt::Key_Z), field && field->canUndo));
    group.push_back(command("edit.redo", "Redo", QKeyCombination(Qt::KeyboardModifiers(Qt::ControlModifier) | Qt::ShiftModifier, Qt::Key_Z), field && field->canRedo));
    group.push_back(MenuItem::separator("edit.undoSeparator"));
    group.push_back(command("edit.cut", "Cut", QKeyCombination(Qt::ControlModifier, Qt::Key_X), copies && editable));
    group.push_back(command("edit.copy", "Copy", QKeyCombination(Qt::ControlModifier, Qt::Key_C), copies));
    // Whether the clipboard holds anything is not asked: on X11 that waits on the program that
    // owns it, and a paste of nothing does nothing.
    group.push_back(command("edit.paste", "Paste", QKeyCombination(Qt::ControlModifier, Qt::Key_V), editable));
    if (field || !viewDelete) {
        MenuItem remove = command("edit.delete", "Delete", QKeyCombination(Qt::NoModifier, Qt::Key_Delete), field && field->hasSelection && editable);
        remove.symbol = "trash";
        group.push_back(std::move(remove));
    } else {
        group.push_back(std::move(*viewDelete));
    }
    group.push_back(command("edit.selectAll", "Select All", QKeyCombination(Qt::ControlModifier, Qt::Key_A), field && field->hasText));
    if (!items.empty())
        group.push_back(MenuItem::separator("edit.textSeparator"));
    std::move(items.begin(), items.end(), std::back_inserter(group));
    items = std::move(group);
}

} // namespace vorlix
