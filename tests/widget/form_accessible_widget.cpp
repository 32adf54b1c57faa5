// What a screen reader finds of the main window's own objects: the window holds the client,
// where the controls live, and the scroll bars' containers once the window is too small for the
// controls; each child knows its place among them, and a place beyond them holds nothing.

#include "support/FormFixture.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class FormAccessibleTest : public FormTest
{
protected:
    QAccessibleInterface *WindowInterface() const
    {
        return QAccessible::queryAccessibleInterface(Window());
    }

    // How many children a screen reader is shown, which it skips when hidden; and that each
    // child is found again at its own index.
    int ShownChildren() const
    {
        QAccessibleInterface *window = WindowInterface();
        int shown = 0;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface *child = window->child(i);
            EXPECT_NE(child, nullptr) << i;
            if (!child)
                continue;
            EXPECT_EQ(window->indexOfChild(child), i);
            EXPECT_EQ(child->parent()->object(), Window()) << i;
            EXPECT_EQ(child->role(), QAccessible::Client);
            shown += child->state().invisible ? 0 : 1;
        }
        EXPECT_EQ(window->child(-1), nullptr);
        EXPECT_EQ(window->child(window->childCount()), nullptr);
        return shown;
    }
};

TEST_F(FormAccessibleTest, TheWindowHoldsItsClientAndTheScrollBarsOnlyWhenTooSmall)
{
    QAccessibleInterface *window = WindowInterface();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    // The client first, then the two scroll bars' containers.
    EXPECT_EQ(window->childCount(), 3);
    EXPECT_EQ(window->child(0)->object(), static_cast<QScrollArea *>(Window())->widget());
    EXPECT_EQ(ShownChildren(), 1);
    // A control is no child of the window itself.
    EXPECT_EQ(window->indexOfChild(QAccessible::queryAccessibleInterface(Memo())), -1);

    Window()->resize(120, 80);
    auto *area = static_cast<QScrollArea *>(Window());
    ASSERT_TRUE(QTest::qWaitFor([&] { return area->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(ShownChildren(), 3);

    Window()->resize(600, 400);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !area->verticalScrollBar()->isVisible(); }));
    EXPECT_EQ(ShownChildren(), 1);
}

} // namespace
