// The in-app sign-in browser in a program that, like the app itself, starts without the web
// engine: its library is loaded with the first page, which then shows under a real X server.
#include "App/SignIn/SignInBrowser.h"

#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/TemporaryHome.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(SignInBrowserScreens, TheFirstPageLoadsTheWebEngineAndShowsItsPage)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    test::HttpTestServer pages;
    pages.setHandler([](const test::HttpRequest&) {
        return test::HttpResponse::text(200, "<html><head><title>Sign in here</title></head><body>sign in</body></html>", "text/html");
    });
    auto browser = std::make_shared<SignInBrowser>(test::temporaryRoot() / "browser");
    std::optional<bool> cancelled;
    ASSERT_TRUE(browser->present(pages.url("/sign-in"), WebAuthenticationSession::Callback::customScheme("vorlix-test"),
        [&](std::optional<QUrl>, std::exception_ptr error) { cancelled = error != nullptr; }));
    ASSERT_NE(browser->window(), nullptr);
    EXPECT_NE(browser->profile(), nullptr);
    EXPECT_TRUE(
        test::spinUntil([&] { return browser->window()->windowTitle() == QStringLiteral("Sign in here"); }, std::chrono::seconds(60)))
        << browser->window()->windowTitle().toStdString();
    EXPECT_FALSE(cancelled.has_value());

    // A second page comes from the library already loaded, in the same profile.
    browser->window()->close();
    EXPECT_EQ(cancelled, std::optional<bool>(true));
    ASSERT_TRUE(browser->present(pages.url("/again"), WebAuthenticationSession::Callback::customScheme("vorlix-test"),
        [](std::optional<QUrl>, std::exception_ptr) {}));
    EXPECT_TRUE(test::spinUntil(
        [&] { return browser->window() && browser->window()->windowTitle() == QStringLiteral("Sign in here"); }, std::chrono::seconds(60)));
    browser.reset();
    test::settle();
}

} // namespace
} // namespace vorlix
