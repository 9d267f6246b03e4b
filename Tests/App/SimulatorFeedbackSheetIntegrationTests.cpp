// The preview-failure report and the feedback form it opens: the diagnostic text, the window
// snapshot, the project's name, and the form's life beside the pending report, sending through
// a signed-in session to a local service that records the report.
#include "App/Kit/SimulatorDisplayError.h"
#include "App/Feedback/SimulatorFeedbackSheet.h"
#include "App/DeployServiceFixture.h"
#include "App/SendRig.h"
#include "Base/Settings/UserDefaults.h"
#include "SimulatorViews/SimulatorCanvas.h"
#include "SimulatorViews/SimulatorOverlays.h"
#include "UIShared/Controls/TextEditorField.h"

#include <QBuffer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::HttpResponse;
using test::settle;
using test::spinUntil;

// QImage::save picks the codec by `format` and writes through the buffer into `bytes`, so the
// returned copy is a whole image file that QImage can decode again.
Data encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Data(bytes.begin(), bytes.end());
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size starts with uninitialised pixels; the fill gives every pixel a
    // known colour before it is encoded.
    image.fill(colour);
    return image;
}

TEST(SimulatorFeedbackItem, TheDiagnosticTextIsTheErrorThenItsUnderlyingError)
{
    const std::string heading = "App preview simulator host error\n\n**Error:**\n";
    // With no underlying record the text ends in "nil"; comparing the whole string also pins the
    // blank lines between the sections.
    const SimulatorHostError bare(SimulatorHostError::Case::failedToBootSimulator);
    EXPECT_EQ(SimulatorFeedbackItem::diagnosticText(bare), heading + bare.displayDescription() + "\n\n**Underlying error:**\nnil")
        << "no line feed after the \"nil\"";

    // Only two fields are set, so the others show how an absent value is written next to a present
    // one.
    SimulatorHostError::UnderlyingError record;
    record.localizedDescription = "The operation couldn't be completed.";
    record.errorDomain = "com.example.Simulator";
    const SimulatorHostError wrapped(SimulatorHostError::Case::failedToConnectHostView, record);
    const std::string text = SimulatorFeedbackItem::diagnosticText(wrapped);
    // The label and its line feed are 22 characters long, so the substring starts at the first
    // character of the underlying section.
    const std::string underlying = text.substr(text.find("**Underlying error:**\n") + 22);
    EXPECT_EQ(text.substr(0, heading.size()), heading);
    EXPECT_NE(text.find(heading + wrapped.displayDescription() + "\n\n"), std::string::npos);
    // What is absent reads "nil"; the payload names the record and every field.
    EXPECT_EQ(underlying.substr(0, underlying.find("\nPayload: ")),
        "Line: nil\nLocalized description: The operation couldn't be completed.\nReflected description: nil\n"
        "Domain: com.example.Simulator\nCode: nil\nInternal details: nil");
    // Skips the 10 characters of the line feed, "Payload:" and the space. The payload's fields are
    // searched for by name, so neither their order nor the way their values are written is fixed
    // here.
    const std::string payload = underlying.substr(underlying.find("\nPayload: ") + 10);
    for (const char* field :
        { "UnderlyingError(", "localizedDescription:", "reflectedDescription:", "errorDomain:", "errorCode:", "internalDetails:", "line:" })
        EXPECT_NE(payload.find(field), std::string::npos) << field;
    EXPECT_EQ(payload.find('\n'), std::string::npos) << "nothing after the payload";

    // Each press is a report of its own.
    const SimulatorFeedbackItem first(bare, {});
    const SimulatorFeedbackItem second(bare, {});
    // Both items come from the same error and no images, so only the ids can tell the two presses
    // apart.
    EXPECT_NE(first.id, second.id);
}

TEST(SimulatorFeedbackItem, TheSnapshotIsTheWindowAsPngOrNothing)
{
    QWidget window;
    window.resize(120, 80);
    // Without this a widget may leave its background to the system, and the colour set in the
    // palette below would not be certain to reach the snapshot.
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    window.setPalette(palette);
    window.show();
    // The window must be on screen before it is captured; show() alone only asks for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();

    const auto images = windowSnapshotImages(&window);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].mediaType, ImageMediaType::png);
    const QImage picture = QImage::fromData(images[0].data.data(), static_cast<int>(images[0].data.size()), "PNG");
    ASSERT_FALSE(picture.isNull());
    // The picture is in device pixels and the window in logical ones: at a ratio of 2 a 240 by 160
    // picture stands for the 120 by 80 window.
    EXPECT_EQ(picture.size() / window.devicePixelRatioF(), window.size());
    // PNG is lossless, so the palette's colour must come back exactly.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(10, 200, 30));

    // A window never shown has nothing to capture.
    QWidget hidden;
    EXPECT_TRUE(windowSnapshotImages(&hidden).empty());
    EXPECT_TRUE(windowSnapshotImages(nullptr).empty());
}

TEST(SimulatorFeedbackSheet, ImagesBecomeScreenshotsNumberedByTheirPlace)
{
    // Real encoded bytes are needed, because an image that does not decode gets no attachment.
    const Data png = encoded(filled(4, 4, Qt::red), "PNG");
    const Data jpeg = encoded(filled(4, 4, Qt::blue), "JPEG");
    const auto attachments = SimulatorFeedbackSheet::photoAttachments({
        FeedbackImage { ImageMediaType::png, Data { 1, 2, 3 } },
        FeedbackImage { ImageMediaType::jpeg, jpeg },
        FeedbackImage { ImageMediaType::png, png },
    });
    ASSERT_EQ(attachments.size(), 2u) << "the bytes that do not decode are left out";
    // The number is the image's place in the input, counted from 0, not in the result. The
    // undecodable image held place 0, so the two kept ones are 1 and 2.
    EXPECT_EQ(attachments[0].id, "feedback-image-1");
    EXPECT_EQ(attachments[0].contentType.name(), "image/jpeg");
    EXPECT_EQ(attachments[0].data, jpeg) << "unchanged";
    EXPECT_EQ(attachments[1].id, "feedback-image-2");
    EXPECT_EQ(attachments[1].contentType.name(), "image/png");
    EXPECT_EQ(attachments[1].nsImage.size(), QSize(4, 4));
}

// A sheet over a view of its own, with the rig's project server and a service that records
// the report under a signed-in session.
struct Sheet {
    // The sheet holds bindings to `project` and `item`, and a plain pointer to the service's
    // session, so all of these must outlive it. Tests set `item` to raise or withdraw a report and
    // read it to see whether the sheet has cleared it.
    test::SendRig rig;
    test::DeployService service;
    QWidget content;
    Observable<OpenProject> project;
    Observable<std::optional<SimulatorFeedbackItem>> item { std::nullopt };
    std::unique_ptr<SimulatorFeedbackSheet> sheet;

    explicit Sheet(OpenProject opened) : project(std::move(opened))
    {
        // The content is shown before the sheet is made, since a form over a hidden view could not
        // pass the visibility checks.
        content.show();
        sheet = std::make_unique<SimulatorFeedbackSheet>(&content, Binding<OpenProject>::of(project),
            Binding<std::optional<SimulatorFeedbackItem>>::of(item),
            SimulatorFeedbackSheet::Services { service.session.get(), rig.manager, UserDefaults::makeInMemory(), rig.controller });
    }
    // The sheet goes while everything it is bound to is still alive. Being declared last it would
    // go first anyway; the reset keeps that true if members are reordered.
    ~Sheet() { sheet.reset(); }
};

TEST(SimulatorFeedbackSheet, TheProjectIsNamedAsItsKindSays)
{
    struct Case {
        const char* name;
        OpenProject project;
        std::optional<std::string> projectName;
        bool hasReference;
    };
    // A project not yet created has neither name nor reference. The other two have a reference
    // that cannot be looked up: the classic one then has no name, the agent one falls back to
    // "Project".
    const Case cases[] = {
        { "a project not yet created", OpenProject::makeNew(ProjectSource::agent), std::nullopt, false },
        { "a classic project the session does not hold", OpenProject::existing(ProjectReference(ClassicProjectID("c-9"))), std::nullopt,
            true },
        { "an agent project the controller does not hold", OpenProject::existing(ProjectReference(AgentProjectID("none"))), "Project",
            true },
    };
    for (const Case& c : cases) {
        Sheet s(c.project);
        // The options are asked for directly, with `item` left empty, so no form opens.
        const auto options
            = s.sheet->feedbackFormOptions(SimulatorFeedbackItem(SimulatorHostError(SimulatorHostError::Case::xcodeNotFound), {}));
        EXPECT_EQ(options.projectName, c.projectName) << c.name;
        EXPECT_EQ(options.projectReference.has_value(), c.hasReference) << c.name;
        EXPECT_TRUE(options.requestedFrameworks.empty()) << c.name;
    }
}

TEST(SimulatorFeedbackSheet, EachReportOpensAFormThatSendsTheFailureAndClearsTheReport)
{
    Sheet s(OpenProject::existing(ProjectReference(AgentProjectID("p1"))));
    EXPECT_FALSE(s.sheet->presentedForm()) << "nothing pending";
    const SimulatorHostError error(SimulatorHostError::Case::failedToLaunchAppInSimulator);
    const Data snapshot = encoded(filled(8, 6, Qt::green), "PNG");
    s.item.set(SimulatorFeedbackItem(error, { FeedbackImage { ImageMediaType::png, snapshot } }));
    settle();
    // A QPointer turns null when its form is deleted, so the later checks hold whether a closed
    // form is only hidden or already destroyed.
    QPointer<FeedbackForm> first = s.sheet->presentedForm();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->feedbackTitle(), "App Preview Failure");
    EXPECT_EQ(first->editor()->promptLabel()->text().toStdString(), SimulatorFeedbackSheet::descriptionPrompt);
    ASSERT_EQ(first->imageAttachments().size(), 1u);
    // A single image sits at place 0, hence the suffix.
    EXPECT_EQ(first->imageAttachments()[0].id, "feedback-image-0");
    EXPECT_FALSE(first->canSubmit()) << "nothing typed yet";

    // A second press replaces the first report, and its form.
    s.item.set(SimulatorFeedbackItem(error, {}));
    settle();
    QPointer<FeedbackForm> second = s.sheet->presentedForm();
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), first.data());
    // The replaced form closes while a newer report is pending. If its closing cleared `item`
    // regardless, the second report would be lost, which the next check rules out.
    EXPECT_TRUE(spinUntil([&] { return !first || first->isHidden(); }));
    EXPECT_TRUE(s.item.value()) << "closing the replaced form keeps the newer report";
    EXPECT_TRUE(second->imageAttachments().empty());

    // The answer is queued before the click, so it is ready when the request arrives.
    s.service.server.enqueue(HttpResponse::empty(200));
    second->editor()->editor()->setPlainText(QStringLiteral("It would not start"));
    ASSERT_TRUE(second->canSubmit());
    QTest::mouseClick(second->submitButton(), Qt::LeftButton);
    // Waits for both ends: the request reaching the service, and the sheet clearing the report.
    // The request count alone would not show that the sheet had finished with the report.
    ASSERT_TRUE(spinUntil([&] { return s.service.server.requestCount() == 1 && !s.item.value(); }));
    const JSON body = JSON::parse(s.service.server.request(0).body);
    EXPECT_EQ(body["title"], "App Preview Failure");
    // The typed words come first, then a blank line, then the diagnostic text, which the user
    // never typed.
    EXPECT_EQ(body["description"], "It would not start\n\n" + SimulatorFeedbackItem::diagnosticText(error));
    EXPECT_TRUE(spinUntil([&] { return !s.sheet->presentedForm(); }));

    // Cancelling clears the report too; clearing it closes its form.
    s.item.set(SimulatorFeedbackItem(error, {}));
    settle();
    ASSERT_TRUE(s.sheet->presentedForm());
    // Cancel works through the same binding as a sent report: the form closes and `item` becomes
    // empty.
    s.sheet->presentedForm()->cancelButton()->click();
    EXPECT_TRUE(spinUntil([&] { return !s.item.value(); }));
    s.item.set(SimulatorFeedbackItem(error, {}));
    settle();
    QPointer<FeedbackForm> third = s.sheet->presentedForm();
    ASSERT_TRUE(third);
    // The opposite direction: the report is withdrawn from outside, and the form must follow
    // without a button being pressed.
    s.item.set(std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return !third || third->isHidden(); }));
}

TEST(SimulatorFeedbackSheet, OnlyASimulatorHostErrorOffersFeedback)
{
    int reports = 0;
    std::optional<SimulatorFeedbackItem> reported;
    // Stands in for the owner of the canvas: it counts the presses and builds a report from the
    // error it is handed, without images.
    const SimulatorCanvas::ReportBug report = [&](const SimulatorHostError& error) {
        ++reports;
        reported.emplace(error, std::vector<FeedbackImage> {});
    };
    // Finds the button by its visible label, so changing that wording breaks this lookup; null
    // means the canvas offers no feedback.
    const auto feedbackButton = [](const SimulatorCanvas& canvas) -> QPushButton* {
        for (auto* button : canvas.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Send feedback"))
                return button;
        return nullptr;
    };

    SimulatorCanvas::Configuration messageOnly;
    // The callback is set in both configurations, so only the type of the error inside the
    // exception pointer can decide whether the button appears.
    messageOnly.error = std::make_exception_ptr(SimulatorDisplayError("Build failed: missing scheme"));
    messageOnly.onReportBug = report;
    SimulatorCanvas plain(messageOnly, new QWidget);
    ASSERT_TRUE(plain.errorOverlay());
    EXPECT_EQ(plain.errorOverlay()->message(), "Build failed: missing scheme");
    EXPECT_FALSE(feedbackButton(plain));

    SimulatorCanvas::Configuration hosted;
    hosted.error = std::make_exception_ptr(SimulatorHostError(SimulatorHostError::Case::failedToBootSimulator));
    hosted.onReportBug = report;
    SimulatorCanvas canvas(hosted, new QWidget);
    QPushButton* button = feedbackButton(canvas);
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(reports, 1);
    ASSERT_TRUE(reported);
    // The first 32 characters are the opening words of the diagnostic heading, which shows that
    // the report carries the generated text.
    EXPECT_EQ(reported->appendedDescription.substr(0, 32), "App preview simulator host error");
}

} // namespace
} // namespace vorlix
