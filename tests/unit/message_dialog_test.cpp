/*
 * Checks the layout a message dialog gets from its kind and button set, with no window shown. Each
 * LayoutCase feeds one run of the parameterised test, which calls MessageDialogLayout once and
 * compares the caption, the buttons from left to right, and the two key targets.
 */
#include "components/MessageDialog.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase
{
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    std::string caption;
    std::vector<std::string> captions; // left to right
    // Modal results, parallel to captions: the button at index i closes with results[i].
    std::vector<TModalResult> results;
    // Both key targets are indexes into the buttons, not modal results: with Yes, No and Cancel,
    // Enter takes 0 and Esc takes 2.
    size_t defaultButton;
    size_t escapeButton;
};

class MessageDialogLayoutTest : public testing::TestWithParam<LayoutCase>
{
};

} // namespace

TEST_P(MessageDialogLayoutTest, CaptionButtonsAndKeys)
{
    const LayoutCase &c = GetParam();
    TMessageDialogLayout layout = MessageDialogLayout(c.type, c.buttons);
    EXPECT_EQ(layout.Caption, c.caption);
    std::vector<std::string> captions;
    std::vector<TModalResult> results;
    for (const TMessageDialogButton &button : layout.Buttons) {
        captions.push_back(button.Caption);
        results.push_back(button.Result);
    }
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(layout.DefaultButton, c.defaultButton);
    EXPECT_EQ(layout.EscapeButton, c.escapeButton);
}

// A lone button answers both keys, so both indexes are 0. An empty set still yields an OK button.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageDialogLayoutTest,
    testing::Values(
        // The question before closing: Enter answers Yes, Esc No.
        LayoutCase{mtConfirmation, {mbYes, mbNo}, "Confirm", {"&Yes", "&No"}, {6, 7}, 0, 1},
        // The order of the set does not matter; the buttons keep theirs.
        LayoutCase{mtConfirmation, {mbNo, mbYes}, "Confirm", {"&Yes", "&No"}, {6, 7}, 0, 1},
        LayoutCase{mtWarning,
                   {mbYes, mbNo, mbCancel},
                   "Warning",
                   {"&Yes", "&No", "Cancel"},
                   {6, 7, 2},
                   0,
                   2},
        LayoutCase{mtError, {mbOK, mbCancel}, "Error", {"OK", "Cancel"}, {1, 2}, 0, 1},
        LayoutCase{mtInformation, {mbOK}, "Information", {"OK"}, {1}, 0, 0},
        LayoutCase{mtConfirmation, {mbYes}, "Confirm", {"&Yes"}, {6}, 0, 0},
        LayoutCase{mtInformation, {}, "Information", {"OK"}, {1}, 0, 0}));
