#pragma once

#include "Base/Core/Date.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vorlix {

// The shape every distribution build row shares: a bold title with the status mark at the
// trailing edge, the status lines, the date and, for a failed build, its fix control. The
// rows fill it from what they are given; it holds nothing else. Main thread.
class BuildRowView : public QWidget {
public:
    enum class Mark { none, inProgress, success, failure };
    struct StatusLine {
        QString text;
        bool isFailure = false;
        // The user can select and copy it.
        bool isSelectable = false;
    };

    explicit BuildRowView(QWidget* parent = nullptr);

    // "Version 1.2 (7), Mac": the build number and the platform only where known.
    static QString title(const QString& version, std::optional<long long> buildNumber, const QString& platformSuffix = {});
    // The date with an abbreviated date and a short time in the user's locale.
    static QString formattedDate(Date date);

    // Left out when absent; the mark keeps its place at the trailing edge.
    void setTitle(std::optional<QString> title);
    void setMark(Mark mark);
    void setStatusLines(const std::vector<StatusLine>& lines);
    void setDate(std::optional<Date> date);
    // Takes ownership; none removes the control.
    void setFixControl(QWidget* control);

    QLabel* titleLabel() const { return m_title; }
    Mark mark() const { return m_mark; }
    // The accessible name of the mark: "Build in progress", "Build Complete" or "Build Failed".
    QWidget* markWidget() const { return m_markWidget; }
    QStringList statusTexts() const;
    QLabel* dateLabel() const { return m_date; }
    QWidget* fixControl() const { return m_fix; }

private:
    QLabel* m_title = nullptr;
    QWidget* m_markHolder = nullptr;
    QWidget* m_markWidget = nullptr;
    Mark m_mark = Mark::none;
    QWidget* m_status = nullptr;
    QVBoxLayout* m_statusLayout = nullptr;
    QLabel* m_date = nullptr;
    QWidget* m_fix = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace vorlix
