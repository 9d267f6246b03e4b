#pragma once

#include "Simulator/Models/Device.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

namespace vorlix {

// How to turn Developer Mode on for the device about to run the app: the steps for its family
// (none for a watch), an optional help line, and Cancel, Learn More and Continue. Cancel and
// Continue close the sheet before calling their action; Learn More leaves it open.
class DeveloperModeSheet final : public QDialog {
public:
    struct Actions {
        std::function<void()> onContinue;
        std::function<void()> onCancel;
        std::function<void()> onLearnMore;
    };

    static constexpr int width = 520;

    DeveloperModeSheet(Device::Family deviceFamily, Actions actions, std::optional<QUrl> supportURL, QWidget* parent = nullptr);

    void pressCancel();
    void pressLearnMore();
    void pressContinue();

protected:
    void reject() override { pressCancel(); }

private:
    Actions m_actions;
    bool m_answered = false;
};

} // namespace vorlix
