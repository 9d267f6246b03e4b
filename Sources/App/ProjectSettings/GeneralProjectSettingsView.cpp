/*
 * Builds the two settings pages that edit a project through bindings, without keeping a second
 * copy of the values. What the user types or picks goes into a binding, and the observers set up
 * in the constructor answer a change by calling refresh(), which reads the bindings again and
 * updates the preview, the symbol rows and the buttons. A custom icon goes from chooseIconFile()
 * to handleChosenIconFile(), which either sets the icon binding or opens an alert. The upload flag
 * is the one input that is no binding; the owner has to push it in.
 */
#include "App/ProjectSettings/GeneralProjectSettingsView.h"

#include "App/Icons/ProjectIconViews.h"
#include "UIShared/Controls/ProjectColorPicker.h"
#include "UIShared/Views/InstructionsEditorSection.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace vorlix {

namespace {

constexpr double previewSide = 128;

// A line field that writes every edit through the binding and follows changes made elsewhere.
QLineEdit* boundLineEdit(const QString& name, Binding<std::string> binding, std::vector<ObservableSubscription>& watches, QWidget* parent)
{
    auto* field = new QLineEdit(QString::fromStdString(binding.get()), parent);
    field->setAccessibleName(name);
    // textEdited fires for the user's typing but not for setText(), so the observer below can
    // update the field without writing the value back.
    QObject::connect(field, &QLineEdit::textEdited, field, [binding](const QString& text) { binding.set(text.toStdString()); });
    // The callback holds a bare pointer to the field, so the subscription must not outlive it. The
    // view's m_watches meets this: members are destroyed before the QWidget base deletes its
    // children.
    watches.push_back(binding.observe([field, binding] {
        const QString value = QString::fromStdString(binding.get());
        // setText() moves the cursor to the end. When the user's own edit comes back through the
        // binding the texts are equal, and the cursor stays where it was.
        if (field->text() != value)
            field->setText(value);
    }));
    return field;
}

} // namespace

GeneralProjectSettingsView::GeneralProjectSettingsView(Bindings bindings, bool isUploadingAppIcon, QWidget* parent)
    : SettingsPane(QStringLiteral("Your App"), QStringLiteral("Customize your app's name, icon, and theme."), QStringLiteral("gear"),
        SettingsTint::accent(), parent)
    , m_bindings(std::move(bindings))
    , m_isUploadingAppIcon(isUploadingAppIcon)
{
    auto* identity = addSection();
    m_name = boundLineEdit(QStringLiteral("Name"), m_bindings.name, m_watches, this);
    identity->addRow(QStringLiteral("Name"), m_name);
    identity->addRow(
        new ProjectColorPicker(QStringLiteral("Accent"), m_bindings.accent, ProjectColorSelection::accentOptions(), std::nullopt, this));

    auto* icon = addSection(QStringLiteral("App Icon"));
    m_preview = new AppIconView(m_bindings.appIcon.get(), previewSide, {}, this);
    m_preview->setAccessibleName("App Icon Preview");
    icon->addRow(m_preview);
    icon->setAlignment(m_preview, Qt::AlignHCenter);
    m_symbol = boundLineEdit(QStringLiteral("Symbol"), m_bindings.iconSymbol, m_watches, this);
    icon->addRow(QStringLiteral("Symbol"), m_symbol);
    m_symbolRows.push_back(m_symbol);
    // The form layout makes the label as a widget of its own in addRow(), so it is looked up
    // afterwards and hidden along with the field; otherwise the word would stay behind alone.
    m_symbolRows.push_back(icon->labelForField(m_symbol));
    const auto accent = m_bindings.accent.get();
    for (auto [label, binding] : { std::pair { QStringLiteral("Foreground"), m_bindings.foreground },
             std::pair { QStringLiteral("Background"), m_bindings.background } }) {
        auto* picker = new ProjectColorPicker(label, binding, ProjectColor::allNamed(), accent, this);
        icon->addRow(picker);
        m_symbolRows.push_back(picker);
    }
    auto* buttons = new QHBoxLayout;
    m_choose = new QPushButton(this);
    m_choose->setAccessibleName("Choose App Icon");
    connect(m_choose, &QPushButton::clicked, this, &GeneralProjectSettingsView::chooseIconFile);
    buttons->addWidget(m_choose);
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_remove->setAccessibleName("Remove");
    connect(m_remove, &QPushButton::clicked, this, [this] { m_bindings.appIcon.set(std::nullopt); });
    buttons->addWidget(m_remove);
    buttons->addStretch();
    icon->addRow(buttons);
    finish();

    // The observers come after the widgets because refresh() uses the preview and both buttons
    // without a null check. The name is not among them, as nothing in refresh() depends on it.
    m_watches.push_back(m_bindings.iconSymbol.observe([this] { refresh(); }));
    for (const auto* binding : { &m_bindings.accent, &m_bindings.foreground, &m_bindings.background })
        m_watches.push_back(binding->observe([this] { refresh(); }));
    m_watches.push_back(m_bindings.appIcon.observe([this] { refresh(); }));
    refresh();
}

GeneralProjectSettingsView::~GeneralProjectSettingsView() = default;

void GeneralProjectSettingsView::setUploadingAppIcon(bool uploading)
{
    m_isUploadingAppIcon = uploading;
    refresh();
}

void GeneralProjectSettingsView::refresh()
{
    const auto appIcon = m_bindings.appIcon.get();
    m_preview->setAppIcon(appIcon);
    m_preview->setIconConfiguration({ m_bindings.iconSymbol.get(), m_bindings.accent.get().rawValue(),
        m_bindings.foreground.get().rawValue(), m_bindings.background.get().rawValue() });
    // The rows are hidden, not cleared: the symbol and colours keep their values, so removing the
    // custom icon brings the drawn one back unchanged.
    for (auto* row : m_symbolRows)
        if (row)
            row->setVisible(!appIcon);
    // While an upload runs the button shows that it is busy and cannot be pressed; Remove can.
    m_choose->setEnabled(!m_isUploadingAppIcon);
    // A running upload wins over the icon state: with an icon set the button reads "Change…", but
    // during an upload it shows just "…".
    m_choose->setText(m_isUploadingAppIcon ? QStringLiteral("\u2026")
            : appIcon                      ? QStringLiteral("Change\u2026")
                                           : QStringLiteral("Use Custom Image\u2026"));
    m_remove->setVisible(appIcon.has_value());
}

void GeneralProjectSettingsView::chooseIconFile()
{
    // An empty result from the chooser leaves the icon as it is.
    if (const auto file = m_chooseFile(this))
        handleChosenIconFile(*file);
}

void GeneralProjectSettingsView::handleChosenIconFile(const std::filesystem::path& file)
{
    auto result = CustomAppIconFile::read(file);
    // On a problem the binding is not touched, so a file that cannot be used leaves the former
    // icon in place.
    if (const auto* problem = std::get_if<AlertType>(&result))
        return showAlert(*problem);
    m_bindings.appIcon.set(std::get<AppIcon>(std::move(result)));
}

void GeneralProjectSettingsView::showAlert(AlertType type)
{
    m_alertType = type;
    // One alert is tracked at a time, so an older one is scheduled for deletion before its pointer
    // is overwritten.
    if (m_alert)
        m_alert->deleteLater();
    m_alert = CustomAppIconFile::openAlert(type, this, [this] {
        m_alertType.reset();
        m_alert = nullptr;
    });
}

PersonalizationProjectSettingsView::PersonalizationProjectSettingsView(Binding<std::string> instructions, QWidget* parent)
    : SettingsPane(QStringLiteral("Personalization"), QStringLiteral("Customize how Vorlix's AI works for this project."),
        QStringLiteral("sparkles"), SettingsTint::accent(), parent)
{
    // The binding moves into the editor section, which is a child of this page and is deleted with
    // it.
    paneLayout()->addWidget(new InstructionsEditorSection(InstructionsType::project, std::move(instructions), {}, this));
    finish();
}

} // namespace vorlix
