#pragma once

// What the whole application meets on screen under Xvfb: a private session bus with the
// Secret Service, logind and a scripted appearance portal (light at first), and a service of
// the test's own that signs "u1" in and keeps the agent projects made through it. Pictures are
// kept in the build folder to look at.
#include "App/Entry/VorlixApp.h"
#include "App/HomeTestSupport.h"
#include "App/Kit/SettingsKeys.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/FakeLogind.h"
#include "Support/HttpTestServer.h"
#include "Support/ScriptedAppearancePortal.h"
#include "Support/SecretServiceHarness.h"
#include "Support/TemporaryHome.h"

#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace vorlix::test {

struct ScreensDesktop {
    explicit ScreensDesktop(std::string sessionToken) : token(std::move(sessionToken))
    {
        service.setHandler([this](const HttpRequest& request) {
            if (request.path == "/users/handoff-codes/exchange")
                return HttpResponse::json(200,
                    JSON({ { "user", { { "id", "u1" }, { "email", "u1@example.com" }, { "instructions", "" } } }, { "session_token", token } }).dump());
            if (request.path == "/projects")
                return HttpResponse::json(200, R"({"projects":[]})");
            if (auto answer = agentProjects.answer(request))
                return *answer;
            return HttpResponse::json(404, R"({"message":"Not found"})");
        });
    }

    VorlixApp::Options options() const
    {
        VorlixApp::Options options;
        options.serviceEnvironment = VorlixClientEnvironment::makeLocal(service.port());
        options.defaults = UserDefaults::makeInMemory();
        options.systemBusAddress = keyring->busAddress();
        setSettingValue<SettingsKeys::RelayHostEnabled>(*options.defaults, false);
        options.serverEnvironment = [] { return quietServerEnvironment(temporaryRoot() / "base"); };
        return options;
    }

    std::string token;
    // The private bus is the session bus of this process from here on, as the desktop's is.
    std::unique_ptr<SecretServiceHarness> keyring = SecretServiceHarness::start();
    FakeLogind logind { keyring->busAddress() };
    ScriptedAppearancePortal portal { keyring->busAddress(), ScriptedAppearancePortal::light };
    HttpTestServer service;
    AgentProjectRoutes agentProjects;
};

inline QImage grab(QWidget& window)
{
    QTest::qWait(300);
    return window.screen()->grabWindow(window.winId()).toImage();
}

inline void keep(const QImage& picture, const std::string& name)
{
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';
}

} // namespace vorlix::test
