#pragma once

#include "Foundation/Settings/ProjectColor.h"
#include "UIShared/Bindings/Binding.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;

namespace vorlix {

// How the picker reads and writes a project colour through its menu and its colour well.
namespace ProjectColorSelection {

// The menu's tag: "custom" for a custom colour, a named colour's raw name otherwise.
std::string pickerTag(const ProjectColor& color);
// The colour the tag stands for, or absent to leave `current` as it is: "custom" keeps a
// custom colour and turns a named one into the standard blue's text; a raw name gives that
// colour; a text beginning with "#" is taken as it is.
std::optional<ProjectColor> withPickerTag(const ProjectColor& current, const std::string& tag);
// What the colour well shows: a custom colour's own, the standard blue otherwise or when the
// text cannot be read.
QColor customColor(const ProjectColor& color);
// The colour the well picked as a custom colour, or absent when it has no text form.
std::optional<ProjectColor> withCustomColor(const QColor& picked);

// The swatch of a colour; accentColor shows the accent (blue without one).
QColor swatchColor(const ProjectColor& color, const std::optional<ProjectColor>& accent);
// The title of a colour: a custom colour's text in capitals, "Accent", or the capitalised name.
QString title(const ProjectColor& color);

// The thirteen named colours an accent may be: all but accentColor, black and white.
const std::vector<ProjectColor>& accentOptions();

} // namespace ProjectColorSelection

// The form row that picks a project colour: a menu of named colours, each with a swatch and a
// name, then "Choose Color…"; while a custom colour is chosen, a colour well beside the menu
// picks it. Every choice is written through the binding at once. Main thread.
class ProjectColorPicker : public QWidget {
    Q_OBJECT
public:
    ProjectColorPicker(QString label, Binding<ProjectColor> selection, std::vector<ProjectColor> options,
        std::optional<ProjectColor> accent = std::nullopt, QWidget* parent = nullptr);
    ~ProjectColorPicker() override;

    // The titles of the menu, in order ("Choose Color…" last).
    QStringList entryTitles() const;
    // Chooses the entry with this tag, as the menu does.
    void choose(const std::string& tag);
    // What the colour well does once its dialog has picked a colour.
    void pickCustomColor(const QColor& color);
    bool isColorWellShown() const;

private:
    void refresh();
    void openColorDialog();

    QString m_label;
    Binding<ProjectColor> m_selection;
    std::vector<ProjectColor> m_options;
    std::optional<ProjectColor> m_accent;
    QLabel* m_title = nullptr;
    QToolButton* m_colorWell = nullptr;
    QComboBox* m_menu = nullptr;
    ObservableSubscription m_observation;
    bool m_refreshing = false;
};

} // namespace vorlix
