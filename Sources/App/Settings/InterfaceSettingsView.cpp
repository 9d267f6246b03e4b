/*
 * Builds two settings panes whose controls mirror stored values. In the first, a control's signal
 * calls a setter on the shared display state, and the state's change notifications lead back to
 * refresh(), which copies the current values into the controls. The second follows the same loop
 * through a binding to a single setting. Neither pane keeps a copy of a value: a control is filled
 * from the stored one, with its signals blocked so that the update isn't taken for a user's edit.
 */
#include "App/Settings/InterfaceSettingsView.h"

#include "App/Kit/SettingsPane.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "UIShared/Bindings/SettingBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace vorlix {

namespace {

// Each entry carries its size as item data, so choosing and selecting go by value and don't depend
// on the order or the titles of the entries.
QComboBox* fontSizePicker(const QString& name, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    picker->setObjectName(name);
    picker->setAccessibleName(QStringLiteral("Font Size"));
    for (FontSize size : FontSizes::allCases())
        picker->addItem(QString::fromStdString(FontSizes::displayName(size)), int(size));
    return picker;
}

// A size without an entry makes findData() return -1, which leaves the picker with nothing
// selected.
void select(QComboBox* picker, FontSize size)
{
    const QSignalBlocker quiet(picker);
    picker->setCurrentIndex(picker->findData(int(size)));
}

} // namespace

InterfaceSettingsView::InterfaceSettingsView(AppStateManager& appStateManager, QWidget* parent)
    : QWidget(parent)
    , m_state(appStateManager)
{
    setObjectName(QStringLiteral("interface-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPane(QStringLiteral("Interface"), QStringLiteral("Control the editor and transcript display."),
        QStringLiteral("pencil.and.scribble"), SettingsTint::accent(), this);
    auto* editor = pane->addSection(QStringLiteral("Editor"));
    m_editorSize = fontSizePicker(QStringLiteral("editor-font-size"), pane);
    editor->addRow(QStringLiteral("Font Size"), m_editorSize);
    m_wrap = new QCheckBox(QStringLiteral("Wrap Lines"), pane);
    m_wrap->setObjectName(QStringLiteral("wrap-lines"));
    editor->addRow(m_wrap);
    auto* transcript = pane->addSection(QStringLiteral("Transcript"));
    m_transcriptSize = fontSizePicker(QStringLiteral("transcript-font-size"), pane);
    transcript->addRow(QStringLiteral("Font Size"), m_transcriptSize);
    pane->finish();
    layout->addWidget(pane);

    // activated comes from a user's choice and not from setCurrentIndex(), so refresh() can't set
    // this off. It also comes when the current entry is chosen again, so the setter may receive
    // the size already in place.
    connect(m_editorSize, &QComboBox::activated, this, [this](int index) { m_state.setSourceEditorFontSize(FontSize(m_editorSize->itemData(index).toInt())); });
    connect(m_transcriptSize, &QComboBox::activated, this,
        [this](int index) { m_state.setTranscriptFontSize(FontSize(m_transcriptSize->itemData(index).toInt())); });
    // Unlike activated, toggled also follows a setChecked() made by code, which is why refresh()
    // has to block this check box.
    connect(m_wrap, &QCheckBox::toggled, this, [this](bool on) { m_state.setSourceEditorLineWrappingEnabled(on); });
    // One callback serves the three observables: the number it receives is ignored, since
    // refresh() reads the values afresh.
    const auto changed = [this](std::uint64_t) { refresh(); };
    m_watches.push_back(m_state.sourceEditorFontSizeChanges().observe(changed));
    m_watches.push_back(m_state.transcriptFontSizeChanges().observe(changed));
    m_watches.push_back(m_state.lineWrappingChanges().observe(changed));
    // Until this call the pickers stand at their first entry and the check box is off, whatever
    // the state holds.
    refresh();
}

void InterfaceSettingsView::refresh()
{
    select(m_editorSize, m_state.sourceEditorFontSize());
    select(m_transcriptSize, m_state.transcriptFontSize());
    // Stays in force to the end of the function. Without it setChecked() would call the line
    // wrapping setter from within the handling of a change.
    const QSignalBlocker quiet(m_wrap);
    m_wrap->setChecked(m_state.isSourceEditorLineWrappingEnabled());
}

// The binding takes over the defaults and is ready before the body runs, which reads it to set the
// switch.
TranscriptSyncingSettingsView::TranscriptSyncingSettingsView(std::shared_ptr<UserDefaults> defaults, QWidget* parent)
    : QWidget(parent)
    , m_isSyncing(settingBinding<TranscriptSyncingSetting>(std::move(defaults)))
{
    setObjectName(QStringLiteral("transcripts-settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new SettingsPane(QStringLiteral("Transcripts"), QStringLiteral("Syncing and display settings for transcripts."),
        QStringLiteral("text.bubble"), SettingsTint::green(), this);
    auto* explanation = new QLabel(QStringLiteral("Transcript syncing backs up your conversation history to a per-project metadata repo. "
                                                  "When you open a project on a new machine or after a reinstall, conversations are automatically restored."),
        pane);
    explanation->setWordWrap(true);
    pane->paneLayout()->addWidget(explanation);
    auto* form = pane->addSection({}, QStringLiteral("When disabled, conversation history is only stored locally and will not be restored after signing out."));
    m_switch = new QCheckBox(QStringLiteral("Enable Transcript Syncing"), pane);
    m_switch->setObjectName(QStringLiteral("transcript-syncing"));
    // Set before toggled is connected below, so that showing the stored value doesn't write it
    // back.
    m_switch->setChecked(m_isSyncing.get());
    form->addRow(m_switch);
    pane->finish();
    layout->addWidget(pane);
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_isSyncing.set(on); });
    // Also runs for changes made outside this pane; the blocker keeps such a change from being set
    // a second time through the toggled handler.
    m_watch = m_isSyncing.observe([this] {
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_isSyncing.get());
    });
}

} // namespace vorlix
