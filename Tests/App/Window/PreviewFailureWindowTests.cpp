// An app-preview failure in a real window on an X server: "Send feedback" on the canvas takes
// the window's picture from the X server before the feedback form opens over it with that
// picture among its screenshots. The form's picture is kept in the build folder to look at.
#include "App/Feedback/SimulatorFeedbackSheet.h"
#include "App/State/ProjectStateManager.h"
#include "Base/Settings/UserDefaults.h"
#include "SimulatorViews/SimulatorCanvas.h"
#include "Support/Widgets/GoldenImages.h"
#include "UIShared/Views/FeedbackAttachmentShelf.h"

#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

TEST(PreviewFailureWindow, SendFeedbackOpensTheFormWithThePictureOfTheWindow)
{
    const QColor backdrop(20, 160, 90);
    QWidget window;
    window.resize(420, 640);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, backdrop);
    window.setPalette(palette);

    Observable<OpenProject> project { OpenProject::makeNew(ProjectSource::agent) };
    Observable<std::optional<SimulatorFeedbackItem>> item { std::nullopt };
    SimulatorCanvas::Configuration configuration;
    configuration.error = std::make_exception_ptr(SimulatorHostError(SimulatorHostError::Case::failedToConnectHostView));
    // What the pane hands its canvas: a report made at the press.
    configuration.onReportBug = [&item](const SimulatorHostError& error) { item.set(SimulatorFeedbackItem(error)); };
    auto* canvas = new SimulatorCanvas(configuration, new QWidget);
    canvas->setFixedSize(300, 600);
    (new QVBoxLayout(&window))->addWidget(canvas, 0, Qt::AlignCenter);
    SimulatorFeedbackSheet sheet(&window, Binding<OpenProject>::of(project), Binding<std::optional<SimulatorFeedbackItem>>::of(item),
        { nullptr, ProjectStateManager::make(nullptr), UserDefaults::makeInMemory(), nullptr });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::qWait(100);

    QPushButton* feedback = nullptr;
    for (auto* button : canvas->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Send feedback"))
            feedback = button;
    ASSERT_TRUE(feedback);
    QTest::mouseClick(feedback, Qt::LeftButton);
    ASSERT_TRUE(item.value());
    FeedbackForm* form = sheet.presentedForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    QTest::qWait(100);

    // The picture is the window's own, of the moment before the form covered it.
    ASSERT_EQ(form->imageAttachments().size(), 1u);
    const PhotoAttachment& snapshot = form->imageAttachments()[0];
    EXPECT_EQ(snapshot.id, "feedback-image-0");
    EXPECT_EQ(snapshot.contentType.name(), "image/png");
    EXPECT_EQ(snapshot.nsImage.size(), window.size() * window.devicePixelRatioF());
    EXPECT_EQ(snapshot.nsImage.pixelColor(8, 8), backdrop);
    EXPECT_EQ(form->feedbackTitle(), "App Preview Failure");
    EXPECT_FALSE(form->canSubmit());
    ASSERT_TRUE(form->shelf());
    EXPECT_EQ(form->shelf()->strip()->thumbnails().size(), 1u);

    const QPixmap shown = form->screen()->grabWindow(form->winId());
    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/preview-failure-feedback.png");
    EXPECT_TRUE(shown.save(path));
    std::cout << "Screenshot: " << path.toStdString() << '\n';
}

} // namespace
} // namespace vorlix
