#pragma once

#include "SourceEditor/VorlixSourceEditor.h"
#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <optional>
#include <string>

namespace vorlix {

class AppStateManager;

// The only editor implementation there is; kept as a setting so that another can be chosen
// later. Stored under its raw text; any stored text reads as this one.
enum class SourceEditorKind { textView };
struct SourceEditorKindSetting {
    static constexpr std::string_view key = "app.vorlix.DEBUG.SourceEditorKind";
    static constexpr std::string_view rawValue(SourceEditorKind) { return "textView"; }
    static SourceEditorKind read(std::string_view) { return SourceEditorKind::textView; }
};

// The bar under text that cannot be edited.
class ReadOnlyEditorIndicator final : public QWidget {
public:
    explicit ReadOnlyEditorIndicator(QWidget* parent = nullptr);
};

// The application's source editor: the language from the file's extension, the font size and
// line wrapping from the app-wide display settings (followed as they change), and the "Read
// Only" bar under the text when it cannot be edited. Main thread.
class VorlixMacSourceEditor final : public QWidget {
public:
    VorlixMacSourceEditor(Binding<std::string> code, std::optional<std::string> fileExtension, bool isEditable,
        AppStateManager* appStateManager, QWidget* parent = nullptr);

    static VorlixSourceEditor::Language language(const std::optional<std::string>& fileExtension);

    void setFileExtension(std::optional<std::string> fileExtension);
    void setEditable(bool isEditable);
    VorlixSourceEditor* editor() const { return m_editor; }
    ReadOnlyEditorIndicator* readOnlyIndicator() const { return m_readOnly; }

private:
    void applyDisplaySettings();

    AppStateManager* m_appStateManager;
    VorlixSourceEditor* m_editor;
    ReadOnlyEditorIndicator* m_readOnly;
    ObservableSubscription m_fontWatch;
    ObservableSubscription m_wrapWatch;
};

} // namespace vorlix
