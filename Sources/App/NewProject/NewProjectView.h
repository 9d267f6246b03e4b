#pragma once

#include "App/Composer/InputField.h"
#include "App/Kit/OpenProject.h"
#include "App/NewProject/NewProjectPlatformPicker.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace vorlix {

// The screen of a project window whose project does not exist yet: "What app do you want to
// build?" over the composer in its large form and, for an agent project, the platform chips,
// the extensions and a slowly drifting colour mesh. It creates nothing itself: the selections
// are the project-state manager's shared new-project entry, and the composer's first send
// makes the project. Users who still have classic projects get the "Agent" button, whose
// popover switches the kind of the new project. Main thread.
class NewProjectView final : public QWidget {
public:
    static constexpr QSize minimumScreenSize { 960, 665 };
    static constexpr int lowerWidth = 720;
    static constexpr int meshCycleMilliseconds = 4000;
    static constexpr int meshFrameMilliseconds = 80;

    NewProjectView(Binding<OpenProject> project, InputField::Services services, QWidget* parent = nullptr);
    ~NewProjectView() override;

    static bool isAgentProject(const OpenProject& project);
    bool showsAgentButton() const;

    InputField* composer() const { return m_composer; }
    QLabel* heading() const { return m_heading; }
    // None unless the project is an agent project.
    NewProjectPlatformPicker* platformPicker() const { return m_platformPicker; }
    QToolButton* agentButton() const { return m_agentButton; }
    void showAgentPopover();
    bool showsMesh() const { return m_showsMesh; }
    qreal meshOpacity() const;
    // Where the mesh's colours are between their two sets: 0 the first one shown, 1 the other.
    qreal meshPhase() const;
    // The mesh's nine colours at `phase`, row by row; the centre is always clear.
    static std::array<QColor, 9> meshColors(qreal phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    Binding<SupportedPlatforms> platformsBinding() const;
    Binding<SystemAdditions> additionsBinding() const;

    Binding<OpenProject> m_project;
    InputField::Services m_services;
    QWidget* m_upper;
    QLabel* m_symbol;
    QLabel* m_heading;
    QPointer<NewProjectPlatformPicker> m_platformPicker;
    QToolButton* m_agentButton;
    InputField* m_composer;
    QPointer<QWidget> m_agentPopover;
    bool m_showsMesh = false;
    QVariantAnimation* m_meshCycle;
    QElapsedTimer m_meshFrame;
    ObservableSubscription m_projectWatch;
};

} // namespace vorlix
