#pragma once

#include "App/State/AppStateManager.h"
#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;

namespace vorlix {

// The "Interface" pane: the source editor's size and line wrapping and the transcript's size,
// bound to the app-wide display state, which stores each change at once.
class InterfaceSettingsView : public QWidget {
public:
    explicit InterfaceSettingsView(AppStateManager& appStateManager, QWidget* parent = nullptr);

    QComboBox* editorFontSize() const { return m_editorSize; }
    QCheckBox* wrapLines() const { return m_wrap; }
    QComboBox* transcriptFontSize() const { return m_transcriptSize; }

private:
    void refresh();

    AppStateManager& m_state;
    QComboBox* m_editorSize;
    QCheckBox* m_wrap;
    QComboBox* m_transcriptSize;
    std::vector<ObservableSubscription> m_watches;
};

// The "Transcripts" pane: whether each project's conversations are backed up to its metadata
// repository. The project server reads the setting itself before every sync.
class TranscriptSyncingSettingsView : public QWidget {
public:
    explicit TranscriptSyncingSettingsView(std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);

    QCheckBox* syncingSwitch() const { return m_switch; }

private:
    Binding<bool> m_isSyncing;
    QCheckBox* m_switch;
    ObservableSubscription m_watch;
};

} // namespace vorlix
