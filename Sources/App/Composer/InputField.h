#pragma once

#include "AI/Model/AIModel.h"
#include "App/Composer/ComposerScreenshotSource.h"
#include "App/Composer/InputFieldDrawer.h"
#include "App/Kit/OpenProject.h"
#include "Base/Logging/Logger.h"
#include "Base/Observation/Observable.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Session/VorlixClient.h"
#include "UIShared/Bindings/Binding.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFileDialog;
class QMessageBox;
class QMimeData;
class QPlainTextEdit;
class QTimer;
class QToolButton;

namespace vorlix {

class AgentModelPickerControl;
class AppStateManager;
class BusyIndicator;
class ContextInfoControl;
class FileDropInterceptor;
class ImageAttachmentShelf;
class PasteboardInterceptor;
struct PhotoAttachment;
class ProjectChangeWatch;
class ProjectState;
class ProjectStateManager;
class SessionStoreWatch;
class SymbolButton;

// The composer of a project: the draft's editor, growing with its text up to the clip height
// and scrolling beyond it, over the bar with the send and stop button. It keeps no draft of its
// own: the text is the project's ProjectState message, and sending and stopping go to the
// ProjectStateManager, which consumes the draft. Return sends, a modified Return breaks the
// line, Tab leaves the editor. Main thread.
class InputField final : public QWidget {
public:
    enum class Style { standard, liquidGlass };
    enum class Size { regular, large };
    using DrawerContent = InputFieldDrawerContent;

    // What the composer works with besides its project: handed in by whoever builds it.
    struct Services {
        std::shared_ptr<ProjectStateManager> stateManager;
        AppStateManager* appStateManager = nullptr;
        VorlixClient::Session* session = nullptr;
    };

    static constexpr int clipHeight = 320;
    // The attachment menu is off from this many attachments on; drops are not limited.
    static constexpr std::size_t attachmentLimit = 5;
    static const std::vector<std::string> cyclingPlaceholderExamples;

    InputField(Binding<OpenProject> project, Services services, Style style, Size size, QWidget* parent = nullptr);
    ~InputField() override;

    // The turns shown above: only whether there are any matters, for the placeholder.
    void setHistoryIsEmpty(bool isEmpty);
    void setLocalConversationID(std::optional<Conversation::ID> conversationID);
    void setOnMessageSent(std::function<void()> onMessageSent) { m_onMessageSent = std::move(onMessageSent); }
    // The notices shown in a drawer above the field, in order; none hides the drawer.
    void setDrawers(std::vector<DrawerContent> drawers);
    // Where "Add Screenshot" takes its picture from; none offered disables it.
    void setScreenshotSources(ComposerScreenshotSources sources);

    // Control-V in the editor: the clipboard's image and image files become attachments, up to
    // the limit. True when the key press is taken (an image was added or the clipboard held file
    // URLs, whose paths are then not pasted as text).
    bool pasteAttachments(const QMimeData& pasteboard);
    // Dropped files of the supported image types become attachments, in order, without limit.
    bool addDroppedFiles(const std::vector<QUrl>& files);
    // The image importer's choice: any picture that decodes, typed by its extension, with its
    // URL as its id. An empty choice does nothing.
    void addImportedFile(const std::vector<QUrl>& files);
    // The importer's failure, written to the standard output only.
    void importFailed(const std::string& description);
    bool canTakeScreenshot() const;
    // Starts a capture that appends its picture when it completes, even if the composer is gone.
    void takeScreenshot();
    void removeAttachment(const std::string& id);
    // Opens the image importer.
    void showFilePicker();

    void sendIfPossible();
    void sendOrStop(bool isStop);
    // While a message is sent or stopping, the button stops it; else it sends.
    bool isStopOffered() const;
    void requestModelFamily(AIModel::Family family);
    void applyModelFamily(AIModel::Family family);
    void setStartsNewConversation(bool startsNewConversation);
    // The next cycling example, as the glass style's timer shows it.
    void cyclePlaceholder();

    bool canSend();
    std::string placeholderText() const;
    // Whether an editor of this padded height is clipped, which the clip line shows.
    static bool showsClipLine(qreal paddedHeight, Size size);

    QPlainTextEdit* editor() const { return m_editor; }
    SymbolButton* sendButton() const { return m_button; }
    BusyIndicator* busyIndicator() const { return m_busy; }
    QWidget* clipLine() const { return m_clipLine; }
    bool showClipLines() const { return m_showClipLines; }
    QMessageBox* modelSwitchAlert() const { return m_alert; }
    // None while the bar does not show it.
    AgentModelPickerControl* modelPicker() const { return m_modelPicker; }
    ContextInfoControl* contextControl() const { return m_contextControl; }
    InputFieldDrawer* drawer() const { return m_drawer; }
    bool isDropping() const { return m_isDropping; }
    QToolButton* attachmentMenu() const { return m_attachmentMenu; }
    QAction* addImageAction() const { return m_addImage; }
    QAction* addScreenshotAction() const { return m_addScreenshot; }
    ImageAttachmentShelf* attachmentShelf() const { return m_shelf; }
    PasteboardInterceptor* pasteInterceptor() const { return m_paste; }
    // The importer while it is open, else none.
    QFileDialog* filePicker() const { return m_filePicker; }
    // What the bar's controls are given now.
    std::optional<double> lastMessageContextUsage() const;
    std::optional<AIModel::Family> currentConversationModelFamily() const;
    bool nextMessageStartsNewConversation() const;
    bool isAwaitingProjectContent() const;
    std::optional<AIModel::Family> crossProviderModelSwitch() const { return m_crossProviderModelSwitch; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class FieldBackground;

    std::shared_ptr<ProjectState> projectState() const;
    bool isAgentProject() const;
    bool usesAgent() const;
    bool hasContent() const;
    bool isAgentBusy() const;
    void refresh();
    void refreshDraft();
    void refreshHeight();
    QString draftText() const;
    void draftEdited();
    void leaveEditor();
    void watchRequests();
    void refreshControlBar();
    void scheduleControlBarRefresh();
    void setDropping(bool dropping);
    void refreshAttachments();
    void appendAttachment(PhotoAttachment attachment);
    void showContextInfo();

    Binding<OpenProject> m_project;
    Services m_services;
    Style m_style;
    Size m_size;
    bool m_historyIsEmpty = true;
    std::optional<Conversation::ID> m_localConversationID;
    std::function<void()> m_onMessageSent;
    int m_cyclingPlaceholderIndex = 0;
    bool m_showClipLines = false;
    bool m_isApplyingDraft = false;
    bool m_hasAppeared = false;
    std::optional<AIModel::Family> m_crossProviderModelSwitch;
    bool m_isDropping = false;
    ComposerScreenshotSources m_screenshotSources;

    FieldBackground* m_field;
    QPlainTextEdit* m_editor;
    QWidget* m_clipLine;
    SymbolButton* m_button;
    BusyIndicator* m_busy;
    InputFieldDrawer* m_drawer;
    AgentModelPickerControl* m_modelPicker;
    ContextInfoControl* m_contextControl;
    QToolButton* m_attachmentMenu;
    QAction* m_addImage;
    QAction* m_addScreenshot;
    ImageAttachmentShelf* m_shelf;
    PasteboardInterceptor* m_paste;
    FileDropInterceptor* m_drop;
    QFileDialog* m_filePicker = nullptr;
    QTimer* m_placeholderTimer = nullptr;
    QMessageBox* m_alert = nullptr;
    ProjectChangeWatch* m_watch;
    ObservableSubscription m_projectWatch;
    std::unique_ptr<SessionStoreWatch> m_storeWatch;
    bool m_isControlBarRefreshPending = false;
    std::vector<ObservableSubscription> m_requestWatches;
    Logger m_logger;
};

} // namespace vorlix
