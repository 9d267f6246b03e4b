#pragma once

#include "Base/Observation/Observable.h"

#include <QPointer>
#include <QWidget>

namespace vorlix {

class PreviewControllers;
class SimulatorView;

// The simulator of the selected embedded preview tab, framed and worked as in the app preview;
// empty while no tab is selected or the window's own group does not run the project. It only
// shows what the group holds: the group decides which device a slot runs on. Main thread.
class SelectedSlotCanvas final : public QWidget {
public:
    explicit SelectedSlotCanvas(PreviewControllers* previews, QWidget* parent = nullptr);
    ~SelectedSlotCanvas() override;

    SimulatorView* simulatorView() const { return m_view; }

private:
    void refresh();

    QPointer<PreviewControllers> m_previews;
    SimulatorView* m_view = nullptr;
    ObservableSubscription m_watch;
};

} // namespace vorlix
