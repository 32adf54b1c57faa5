/*
 * Feeds hand-written layout text to ReadLayoutText and checks the outcome: fields and handlers
 * bound by name, an exact message for each bad text, and a focus chain that follows TabOrder. Each
 * form type has a Published overload, which ties names in the text to that form's members and is
 * passed along with the text.
 */
#include "components/Button.h"
#include "components/Form.h"
#include "components/FormBindings.h"
#include "components/Memo.h"
#include "core/Exceptions.h"

#include <QWidget>

#include <gtest/gtest.h>

// A small form to read hand-written layout data into.
class TSampleForm : public TForm
{
public:
    using TForm::TForm;
    // Null until the layout is read, so a value found here afterwards shows that the binding
    // worked.
    TMemo *Memo1 = nullptr;
    TButton *Button1 = nullptr;
    void Clicked(TObject *) { ++clicks; }
    // Has the parameters OnClose takes; Clicked, with one fewer, serves as the handler that does
    // not fit.
    void Closing(TObject *, TCloseAction &) {}
    int clicks = 0;
};

// The bindings reach into Form itself, whose pointers are still null here and are filled through
// them later, so Form must outlive their use.
TFormBindings Published(TSampleForm &Form)
{
    return {"TSampleForm",
            {Field("Memo1", Form.Memo1), Field("Button1", Form.Button1)},
            {Handler("Clicked", Form, &TSampleForm::Clicked),
             Handler("Closing", Form, &TSampleForm::Closing)}};
}

// Names both published fields, because a missing one is an error of its own and would hide the one
// a case is after.
const char *const components = "  Memo1: TMemo { Left = 1 }\n"
                               "  Button1: TButton { OnClick = Clicked }\n";

std::string Layout(const std::string &formProperties, const std::string &body = components)
{
    return "Sample: TSampleForm {\n" + formProperties + body + "}\n";
}

TEST(LayoutData, BindsComponentsAndHandlersByName)
{
    TSampleForm form(nullptr);
    form.ReadLayoutText(Layout("  OnClose = Closing\n"), Published(form));
    ASSERT_NE(form.Memo1, nullptr);
    ASSERT_NE(form.Button1, nullptr);
    EXPECT_EQ(form.Memo1->Bounds().Left, 1);
    form.Button1->Click();
    EXPECT_EQ(form.clicks, 1);
    // Checks only that a handler is attached; Closing is not called.
    EXPECT_TRUE(bool(form.OnClose));
}

struct BadData
{
    std::string layout;
    const char *message;
};

class LayoutDataErrorTest : public testing::TestWithParam<BadData>
{
};

TEST_P(LayoutDataErrorTest, FailsLoudlyWhenTheFormIsCreated)
{
    TSampleForm form(nullptr);
    try {
        form.ReadLayoutText(GetParam().layout, Published(form));
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test too.
        FAIL() << "accepted";
    } catch (const ELayoutError &error) {
        EXPECT_EQ(error.Message(), GetParam().message);
    }
}

// Messages about the layout as a whole, a wrong form class or a missing component, carry no line
// number; the others name the line at fault.
INSTANTIATE_TEST_SUITE_P(
    Errors, LayoutDataErrorTest,
    testing::Values(
        BadData{"Sample: TOther {}", "layout data describes TOther, not TSampleForm"},
        BadData{Layout("  Colour = clBlack\n"),
                "layout data, line 2: Sample has no property Colour"},
        BadData{Layout("  OnClose = Vanish\n"),
                "layout data, line 2: TSampleForm has no handler Vanish"},
        BadData{Layout("  OnClose = Clicked\n"),
                "layout data, line 2: handler Clicked does not fit OnClose"},
        BadData{Layout("  Color = clPurple\n"), "layout data, line 2: unknown colour clPurple"},
        BadData{Layout("", "  Memo1: TMemo {}\n"), "layout data has no component Button1"},
        BadData{Layout("", "  Memo1: TMemo {}\n  Memo2: TMemo {}\n  Button1: TButton {}\n"),
                "layout data, line 3: TSampleForm has no field Memo2"},
        BadData{Layout("", "  Memo1: TButton {}\n  Button1: TButton {}\n"),
                "layout data, line 2: field Memo1 does not take a TButton"},
        BadData{Layout("", "  Memo1: TListBox {}\n"),
                "layout data, line 2: unknown class TListBox"},
        BadData{Layout("", "  Memo1: TMemo { Caption = \"x\" }\n"),
                "layout data, line 2: Memo1 has no property Caption"},
        BadData{Layout("", "  Memo1: TMemo {}\n  Memo1: TMemo {}\n"),
                "layout data, line 3: a second component named Memo1"}));

// A form with three controls, so that the tab order can differ from the order of the data.
class TThreeForm : public TForm
{
public:
    using TForm::TForm;
    TMemo *Memo1 = nullptr;
    TButton *Button1 = nullptr;
    TButton *Button2 = nullptr;
};

TFormBindings Published(TThreeForm &Form)
{
    return {"TThreeForm",
            {Field("Memo1", Form.Memo1), Field("Button1", Form.Button1),
             Field("Button2", Form.Button2)},
            {}};
}

// The tab order follows TabOrder, not the order the layout data lists the controls in.
TEST(LayoutData, TabOrderDecidesTheFocusChain)
{
    TThreeForm form(nullptr);
    form.ReadLayoutText("Three: TThreeForm {\n"
                        "  Memo1: TMemo { TabOrder = 1 }\n"
                        "  Button1: TButton { TabOrder = 0 }\n"
                        "  Button2: TButton { TabOrder = 2 }\n"
                        "}\n",
                        Published(form));
    // The focus chain also holds widgets that Tab skips, so the walk goes on to the next one
    // accepting Tab. The chain is a ring: with no other such widget, the walk ends where it began
    // and returns its own argument.
    const auto next = [](QWidget *widget) {
        QWidget *after = widget->nextInFocusChain();
        while (after != widget && !(after->focusPolicy() & Qt::TabFocus))
            after = after->nextInFocusChain();
        return after;
    };
    // TabOrder 0, 1, 2 gives Button1, Memo1, Button2 and round again. In the order of the data,
    // Button1 would lead to Button2 instead.
    EXPECT_EQ(next(form.Button1->Widget()), form.Memo1->Widget());
    EXPECT_EQ(next(form.Memo1->Widget()), form.Button2->Widget());
    EXPECT_EQ(next(form.Button2->Widget()), form.Button1->Widget());
}
