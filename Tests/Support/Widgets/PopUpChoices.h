#pragma once

// A choice made as the user makes it: a pop-up menu opened with a click and its item clicked, a
// menu button pressed and its entry clicked in the menu it opens.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstddef>

namespace vorlix::test {

// Clicks the pop-up open, then its item at `index`. The pop-up closes with the choice.
inline void choosePopUpItem(QComboBox* picker, int index)
{
    ASSERT_TRUE(picker);
    // A pop-up takes no release for a double click's time after it opens (a press on the menu
    // that drags to an item chooses it on release); a user's second click always comes later.
    const int doubleClick = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(1);
    QTest::mouseClick(picker, Qt::LeftButton);
    QApplication::setDoubleClickInterval(doubleClick);
    QTest::qWait(5);
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect item = list->visualRect(picker->model()->index(index, 0));
    ASSERT_TRUE(item.isValid()) << "no item " << index;
    // The pointer goes over the item, which marks it, and clicks it.
    QTest::mouseMove(list->viewport(), item.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->window()->isVisible(); })) << "the pop-up stays open";
}

// Presses the menu button, and clicks `entry` in the menu it opens (which holds the press until
// it closes).
inline void chooseMenuEntry(QToolButton* button, QAction* entry)
{
    ASSERT_TRUE(button && button->menu() && entry);
    QPointer<QMenu> menu = button->menu();
    bool clicked = false;
    QTimer::singleShot(0, menu, [&] {
        if (!QTest::qWaitForWindowExposed(menu))
            return;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        clicked = true;
        // A click that missed leaves the menu open: close it, so the press returns.
        if (menu && menu->isVisible())
            menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(clicked) << "the menu never opened";
}

// The question form's choice of option `option` of question `question`, or of "Other…": in the
// question's pop-up menu, or as a toggle of its menu button where several may be chosen.
inline constexpr int otherChoice = -1;

template <class QuestionForm>
void pickChoice(QuestionForm& form, std::size_t question, int option)
{
    if (QComboBox* picker = form.picker(question)) {
        choosePopUpItem(picker, option == otherChoice ? picker->count() - 1 : option);
        return;
    }
    chooseMenuEntry(form.menuButton(question), option == otherChoice ? form.otherToggle(question) : form.optionToggles(question).at(std::size_t(option)));
}

} // namespace vorlix::test
