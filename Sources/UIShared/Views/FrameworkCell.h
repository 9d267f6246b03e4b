#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace vorlix {

// One of the platform's frameworks as a list shows it; its name is its identity in the list.
struct FrameworkAbstract {
    std::string name;
    std::optional<std::string> version; // the first system version that has it, e.g. "17.0"
    std::string abstract;

    const std::string& id() const { return name; }
    bool operator==(const FrameworkAbstract&) const = default;
};

// A framework's row: its name with the "iOS 17.0+" badge when the version is known, its
// one-line description and a mark: a green check when supported, else a cross (red when it is
// in use). A framework neither supported nor in use offers "Request Framework". Main thread.
class FrameworkCell final : public QWidget {
public:
    enum class Mark { supported, unsupportedInUse, unsupported };

    FrameworkCell(FrameworkAbstract framework, bool isSupported, bool isUsed,
        std::function<void(const FrameworkAbstract&)> requestFramework, QWidget* parent = nullptr);

    Mark mark() const { return m_mark; }
    // None unless the row offers the request.
    QPushButton* requestButton() const { return m_request; }
    // None without a version.
    QLabel* badge() const { return m_badge; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();

    FrameworkAbstract m_framework;
    Mark m_mark;
    std::function<void(const FrameworkAbstract&)> m_requestFramework;
    QLabel* m_name;
    QLabel* m_badge = nullptr;
    QLabel* m_abstract;
    QLabel* m_status;
    QPushButton* m_request = nullptr;
};

} // namespace vorlix
