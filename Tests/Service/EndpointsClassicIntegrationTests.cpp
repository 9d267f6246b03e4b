/*
 * Exercises the calls for classic projects: deletion, remix, duplicate, learn, sharing and icon
 * removal. The four calls that produce a project share one answer, built by projectAnswer(), and
 * one check, expectPair(), so those two have to change together. The second test gives answers
 * with status 200 that still must end in failure.
 */
#include "Service/Endpoints/ClassicProjectEndpoints.h"

#include "EndpointsIntegrationHarness.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

// The two dates differ in form on purpose: created_at has whole seconds and updated_at ends in
// ".5Z", so decoding a project needs a date strategy that takes both.
constexpr const char* classicProjectJSON = R"({"id":"c-1","name":"Tip Jar","kind":"app","icon_symbol":"star",
    "accent_color":"red","foreground_color":"white","background_color":"black","version":"3","instructions":"",
    "min_os_version":"26.0","capabilities":{},"created_at":"2025-03-01T10:00:00Z","updated_at":"2025-03-02T10:00:00.5Z"})";

// Builds {"project":P,"content":{"messages":[],"commits":[],"project":P}}. The project is there
// twice because the content carries its own copy beside the outer one.
std::string projectAnswer()
{
    return std::string(R"({"project":)") + classicProjectJSON + R"(,"content":{"messages":[],"commits":[],"project":)" + classicProjectJSON
        + "}}";
}

// Looks at one value from each half: the id from the outer project and the name from the project
// inside the content. A result with only one half filled would fail.
void expectPair(const ClassicProjectAndContent& pair)
{
    EXPECT_EQ(pair.first.id.base, "c-1");
    EXPECT_EQ(pair.second.project.name, "Tip Jar");
}

} // namespace

// The bodies are as much a part of the check as the paths: the calls that need no parameters still
// post "{}", while the GET and DELETE rows expect no body. The shared link "x7 y" must appear as
// x7%20y in the path.
TEST_F(EndpointsIntegration, ClassicProjectCallsSendAndReadTheirRecords)
{
    // Captured by copy in the [=] lambdas, so they do not refer to this local.
    const ClassicProjectID id("c-1");
    run({
        { "deletion of nothing",
            [](const Clients& c) -> Task<> {
                // An empty list is not a shortcut: the request is still made, with "ids":[] in its
                // body.
                const std::vector<ClassicProjectID> none;
                co_await deleteProjects(c.authenticated(), none);
            },
            "POST", "projects/delete", R"({"ids":[]})", HttpResponse::json(200, "true") },
        { "deletion of two, in the given order",
            [](const Clients& c) -> Task<> {
                // Given out of alphabetical order, so sorting the identifiers before sending would
                // show in the body.
                const std::vector<ClassicProjectID> ids { ClassicProjectID("c-2"), ClassicProjectID("c-1") };
                co_await deleteProjects(c.authenticated(), ids);
            },
            "POST", "projects/delete", R"({"ids":["c-2","c-1"]})", HttpResponse::empty(200) },
        { "remix", [=](const Clients& c) -> Task<> { expectPair(co_await remixProject(c.authenticated(), id)); }, "POST",
            "projects/c-1/remix", "{}", HttpResponse::json(200, projectAnswer()) },
        { "remix from a shared link",
            [](const Clients& c) -> Task<> { expectPair(co_await remixSharedProject(c.authenticated(), "x7 y")); }, "POST",
            "go/x7%20y/remix", "{}", HttpResponse::json(200, projectAnswer()) },
        { "duplicate", [=](const Clients& c) -> Task<> { expectPair(co_await duplicateProject(c.authenticated(), id)); }, "POST",
            "projects/c-1/duplicate", "{}", HttpResponse::json(200, projectAnswer()) },
        { "learn", [=](const Clients& c) -> Task<> { expectPair(co_await learnProject(c.authenticated(), id)); }, "POST",
            "projects/c-1/learn", "{}", HttpResponse::json(200, projectAnswer()) },
        { "share link",
            [=](const Clients& c) -> Task<> { EXPECT_EQ(co_await shareURL(c.authenticated(), id), QUrl("https://vorlix.example/go/x7")); },
            "GET", "projects/c-1/share", std::nullopt, HttpResponse::json(200, R"({"url":"https://vorlix.example/go/x7"})") },
        { "app icon removal", [=](const Clients& c) -> Task<> { co_await deleteAppIcon(c.authenticated(), id); }, "DELETE",
            "projects/c-1/app-icon", std::nullopt, HttpResponse::json(200, "[]") },
    });
}

// Only the empty link names the error it expects: "url" is present and a string, so it decodes,
// and the call itself has to refuse it with "Invalid URL returned from server". The rows with
// std::nullopt name no particular error.
TEST_F(EndpointsIntegration, ClassicProjectAnswersThatDoNotFitFail)
{
    // The remix row's answer stops after the outer project; without "content" there is no second
    // half for the pair.
    const ClassicProjectID id("c-1");
    runFailures({
        { "share link that is empty", [=](const Clients& c) -> Task<> { co_await shareURL(c.authenticated(), id); },
            HttpResponse::json(200, R"({"url":""})"), VorlixClientError::serverError("Invalid URL returned from server") },
        { "share answer without link", [=](const Clients& c) -> Task<> { co_await shareURL(c.authenticated(), id); },
            HttpResponse::json(200, "{}"), std::nullopt },
        { "remix without content", [=](const Clients& c) -> Task<> { co_await remixProject(c.authenticated(), id); },
            HttpResponse::json(200, std::string(R"({"project":)") + classicProjectJSON + "}"), std::nullopt },
        { "deletion answered with something that is not JSON",
            [](const Clients& c) -> Task<> {
                // Even a deletion that returns nothing checks its answer: "deleted" is refused,
                // while true and an empty body pass in the test above.
                const std::vector<ClassicProjectID> none;
                co_await deleteProjects(c.authenticated(), none);
            },
            HttpResponse::text(200, "deleted"), std::nullopt },
    });
}
