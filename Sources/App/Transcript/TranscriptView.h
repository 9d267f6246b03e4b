#pragma once

#include "App/Composer/InputField.h"
#include "App/Projects/OpenProject.h"
#include "Base/Observation/Observable.h"
#include "Transcript/List/TranscriptListContent.h"
#include "Transcript/Model/HistoryEntry.h"
#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlix {

class BusyIndicator;
class ProjectChangeWatch;
class TranscriptList;
class UserDefaults;

// The conversation pane of a project window: the newest turns of the project's history in the
// transcript list, more of them each time the reader asks, and the composer at the foot. It
// carries out what the cells ask for. Typing in the composer leaves the list alone: the pane
// follows the project's turns and agent state, not its draft. Main thread.
class TranscriptView final : public QWidget {
public:
    static constexpr int initialHistoryLoadLimit = 15;

    TranscriptView(Binding<OpenProject> project, Binding<std::optional<std::string>> restoreCommitTitle, InputField::Services services,
        std::shared_ptr<UserDefaults> defaults, QWidget* parent = nullptr);
    ~TranscriptView() override;

    int historyLoadLimit() const { return m_historyLoadLimit; }
    // The turns shown and whether older ones exist, as the pane works them out now.
    HistoryEntries history() const;
    bool isWaiting() const;
    const TranscriptListContent& listContent() const { return m_content; }
    TranscriptList* list() const { return m_list; }
    InputField* composer() const { return m_composer; }
    BusyIndicator* waitingIndicator() const { return m_waiting; }

    // The action handler every cell is given.
    void handle(const TranscriptAction& action);

private:
    void refresh();
    TranscriptProjectContext projectContext() const;
    TranscriptContext transcriptContext();

    Binding<OpenProject> m_project;
    Binding<std::optional<std::string>> m_restoreCommitTitle;
    InputField::Services m_services;
    int m_historyLoadLimit = initialHistoryLoadLimit;
    TranscriptListContent m_content;
    TranscriptList* m_list;
    InputField* m_composer;
    BusyIndicator* m_waiting;
    ProjectChangeWatch* m_watch;
    ObservableSubscription m_projectWatch;
    ObservableSubscription m_fontSizeWatch;
};

} // namespace vorlix
