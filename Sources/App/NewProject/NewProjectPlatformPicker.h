#pragma once

#include "Foundation/Platforms/NewProjectPlatformChoice.h"
#include "Foundation/Platforms/SupportedPlatforms.h"
#include "Foundation/Platforms/SystemAdditions.h"
#include "Base/Observation/Observable.h"
#include "UIShared/Bindings/Binding.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <map>
#include <vector>

class QCheckBox;
class QVariantAnimation;

namespace vorlix {

// One platform of the new-project screen: its symbol in a 44-point rounded square, tinted
// while selected, bouncing once each time its counter moves. Main thread.
class NewProjectPlatformChip final : public QAbstractButton {
public:
    NewProjectPlatformChip(NewProjectPlatformChoice choice, QWidget* parent = nullptr);

    static QString title(NewProjectPlatformChoice choice);
    static QString systemImage(NewProjectPlatformChoice choice);

    NewProjectPlatformChoice choice() const { return m_choice; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    void setBounceCounter(int counter);
    int bounceCounter() const { return m_bounceCounter; }
    QSize sizeHint() const override { return { 44, 44 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    NewProjectPlatformChoice m_choice;
    bool m_isSelected = false;
    int m_bounceCounter = 0;
    QVariantAnimation* m_bounce;
};

// The platform chips and the extensions button of a new agent project. Several platforms may
// be chosen, or none; Live Activity and Control need iPhone or iPad, so leaving both switches
// them off, and switching one on without either selects iPhone, which bounces. Main thread.
class NewProjectPlatformPicker final : public QWidget {
public:
    struct Selection {
        SupportedPlatforms selected;
        SystemAdditions additions;
        bool operator==(const Selection&) const = default;
    };
    struct Extension {
        QString title;
        QString caption;
        bool SystemAdditions::*flag;
        QUrl infoURL;
    };
    static const std::vector<Extension> extensions;

    // A chip pressed: its platform flips; with iPhone and iPad both off, Live Activity and
    // Control go off.
    static Selection toggled(Selection current, NewProjectPlatformChoice choice);
    // The extensions written: a Live Activity or Control newly on without iPhone or iPad
    // selects iPhone, and says so, for the bounce.
    static Selection updatedAdditions(Selection current, SystemAdditions next, bool* selectsIPhone = nullptr);

    NewProjectPlatformPicker(Binding<SupportedPlatforms> selected, Binding<SystemAdditions> additions, QWidget* parent = nullptr);
    ~NewProjectPlatformPicker() override;

    void toggle(NewProjectPlatformChoice choice);
    void updateAdditions(SystemAdditions next);
    int bounceCounter(NewProjectPlatformChoice choice) const;

    NewProjectPlatformChip* chip(NewProjectPlatformChoice choice) const;
    QAbstractButton* extensionsButton() const { return m_extensionsButton; }
    void showExtensions();
    // The open popover's switches, in order; none while it is closed.
    std::vector<QCheckBox*> extensionSwitches() const;

private:
    void refresh();

    Binding<SupportedPlatforms> m_selected;
    Binding<SystemAdditions> m_additions;
    std::map<NewProjectPlatformChoice, int> m_bounceCounters;
    std::vector<NewProjectPlatformChip*> m_chips;
    QAbstractButton* m_extensionsButton;
    QPointer<QWidget> m_popover;
    ObservableSubscription m_selectedWatch;
    ObservableSubscription m_additionsWatch;
};

} // namespace vorlix
