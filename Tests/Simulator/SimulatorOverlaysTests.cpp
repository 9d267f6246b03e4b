/*
 * Builds the error and loading overlays without a parent window, gives each a size and reads back
 * what its labels show and where they sit. The error tests follow a message from the constructor
 * to the shown text, and the caller's widget to its place beneath that text. The loading test
 * compares the title's rectangle across cases, so every case has to use the same overlay size.
 */
#include "SimulatorViews/SimulatorOverlays.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(SimulatorOverlaysTest, AMessageOfSixLinesIsCutInTheMiddleToFive)
{
    const std::string message = "first line\nsecond\nthird\nfourth\nfifth\nlast line";
    SimulatorErrorOverlay overlay(message, nullptr);
    overlay.resize(400, 600);
    const QString shown = overlay.shownMessage();
    // Five lines hold four line breaks, hence the added one. The first two and last two lines must
    // survive, which leaves a single line for the middle.
    EXPECT_EQ(shown.count(QLatin1Char('\n')) + 1, SimulatorErrorOverlay::maximumMessageLines);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("first line\nsecond"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("fifth\nlast line"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(overlay.message(), message);

    // Five lines, and text that is not markup, are shown as given.
    const std::string fits = "<b>one</b>\ntwo\nthree\nfour\nfive";
    SimulatorErrorOverlay short_(fits, nullptr);
    short_.resize(400, 600);
    EXPECT_EQ(short_.shownMessage().toStdString(), fits);
}

TEST(SimulatorOverlaysTest, TheCallersContentSitsUnderTheMessage)
{
    // Not deleted here: the overlay becomes the button's parent, as checked below, and a Qt parent
    // deletes its children.
    auto* button = new QPushButton(QStringLiteral("Send feedback"));
    SimulatorErrorOverlay overlay("Boot failed", button);
    overlay.resize(400, 600);
    // Showing the widget makes Qt run its layout, which the positions compared below depend on.
    overlay.show();
    EXPECT_EQ(overlay.content(), button);
    EXPECT_EQ(button->parentWidget(), &overlay);
    const auto labels = overlay.findChildren<QLabel*>();
    const auto message = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Boot failed"; });
    ASSERT_NE(message, labels.end());
    EXPECT_GT(button->geometry().top(), (*message)->geometry().bottom());
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "An error occurred"; }));
}

TEST(SimulatorOverlaysTest, TheDescriptionLineIsKeptWhenThereIsNoneAndColourPlaysNoPart)
{
    const struct {
        SimulatorLoadingInfo info;
        bool descriptionVisible;
    } cases[] = {
        { { "Booting", std::nullopt, std::nullopt }, false },
        { { "Booting", std::nullopt, "iPhone 16 Pro" }, true },
        { { "Booting", "accent", "iPhone 16 Pro" }, true },
    };
    // Set by the first case, the one without a description, and compared with in the later ones.
    std::optional<QRect> titlePlace;
    for (const auto& c : cases) {
        SimulatorLoadingOverlay overlay(c.info);
        overlay.resize(300, 300);
        overlay.show();
        EXPECT_EQ(overlay.isDescriptionVisible(), c.descriptionVisible);
        EXPECT_EQ(overlay.titleLabel()->text(), "Booting");
        // The label must hold some text even in the case where no description was given.
        EXPECT_FALSE(overlay.descriptionLabel()->text().isEmpty());
        // The title stays where it is whether a description is there or not.
        if (!titlePlace)
            titlePlace = overlay.titleLabel()->geometry();
        EXPECT_EQ(overlay.titleLabel()->geometry(), *titlePlace);
        EXPECT_EQ(overlay.titleLabel()->palette(), SimulatorLoadingOverlay({ "x", std::nullopt, std::nullopt }).titleLabel()->palette());
    }
}

} // namespace
} // namespace vorlix
