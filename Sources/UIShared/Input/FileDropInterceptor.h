#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

class QMimeData;
class QWidget;

namespace vorlix {

// Makes a view take dropped files of some types: only drags that carry file URLs are looked at,
// and a file counts when the type its name's extension gives is one of the content types or
// inherits one. While such a drag is over the view the targeted flag is true; a drop hands the
// accepted URLs, in the drag's order, to the action, whose answer tells the source whether the
// drop was taken. Drags of other things pass on untouched. Main thread.
class FileDropInterceptor final : public QObject {
public:
    using Action = std::function<bool(const std::vector<QUrl>& files)>;

    // Takes drops on `view`; `also` are children that would take a drop themselves (an editor).
    explicit FileDropInterceptor(QWidget* view, std::vector<QWidget*> also = {});

    void setContentTypes(QStringList contentTypes) { m_contentTypes = std::move(contentTypes); }
    void setIsTargeted(std::function<void(bool)> setIsTargeted) { m_setIsTargeted = std::move(setIsTargeted); }
    void setAction(Action action) { m_action = std::move(action); }

    // The dragged file URLs whose extension names one of the types, in order.
    static std::vector<QUrl> acceptedURLs(const QMimeData* drag, const QStringList& contentTypes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void targeted(bool isTargeted) const
    {
        if (m_setIsTargeted)
            m_setIsTargeted(isTargeted);
    }

    QStringList m_contentTypes;
    std::function<void(bool)> m_setIsTargeted;
    Action m_action;
};

} // namespace vorlix
