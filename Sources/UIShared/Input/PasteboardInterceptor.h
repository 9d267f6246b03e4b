#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace vorlix {

// Offers the paste key (Control-V alone) to an action before the focused editor pastes: while
// active, when the view's window is the active one and the clipboard holds data of one of the
// content types, the action gets the clipboard's contents; true consumes the key press, false
// lets the editor paste as usual. It watches the application's key presses, so the active
// window test is what ties it to its own view. Takes no clicks. Main thread.
class PasteboardInterceptor final : public QObject {
public:
    using Action = std::function<bool(const QMimeData& pasteboard)>;

    // Watches for as long as `view` lives.
    explicit PasteboardInterceptor(QWidget* view);
    ~PasteboardInterceptor() override;

    void setActive(bool isActive) { m_isActive = isActive; }
    bool isActive() const { return m_isActive; }
    // MIME type names; a clipboard format that is one of them or inherits one counts.
    void setContentTypes(QStringList contentTypes) { m_contentTypes = std::move(contentTypes); }
    void setAction(Action action) { m_action = std::move(action); }

    // Whether a key press with these modifiers and key is the paste this watches for.
    static bool isPasteKey(Qt::KeyboardModifiers modifiers, int key);
    // Whether the clipboard offers data of one of the types.
    static bool offersAny(const QMimeData* pasteboard, const QStringList& contentTypes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takesPaste(Qt::KeyboardModifiers modifiers, int key) const;

    QPointer<QWidget> m_view;
    bool m_isActive = false;
    QStringList m_contentTypes;
    Action m_action;
};

} // namespace vorlix
