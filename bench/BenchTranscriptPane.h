#pragma once

// A transcript pane shown the way a project window shows it, with every one of `turns` turns
// loaded: what the pane benchmarks type into, send from and stream into.
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"

#include <QApplication>

#include <memory>
#include <optional>
#include <string>

namespace vorlix::bench {

inline std::unique_ptr<TranscriptView> showTranscriptPane(Observable<OpenProject>& shown, Observable<std::optional<std::string>>& restoreTitle,
    InputField::Services services, int turns)
{
    auto view = std::make_unique<TranscriptView>(Binding<OpenProject>::of(shown), Binding<std::optional<std::string>>::of(restoreTitle),
        std::move(services), UserDefaults::makeInMemory());
    view->resize(520, 800);
    view->show();
    QApplication::processEvents();
    while (view->historyLoadLimit() < turns)
        view->handle(TranscriptAction { TranscriptAction::LoadMoreHistory {} });
    QApplication::processEvents();
    return view;
}

} // namespace vorlix::bench
