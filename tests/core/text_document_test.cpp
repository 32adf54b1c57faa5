#include "core/TextDocument.h"

#include "core/Exceptions.h"

#include "support/FailingAllocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>

namespace {

std::string Bytes(const TTextDocument &document)
{
    return document.Text().Bytes(0, document.Size());
}

// One edit as a box makes it: replace [from, to) with text, as one kind of edit, the caret at
// the end of what went in.
struct TEdit
{
    std::int64_t from;
    std::int64_t to;
    std::string text;
    TEditKind kind;
};

struct UndoCase
{
    const char *name;
    std::vector<TEdit> edits;
    // The texts undo goes back through, the last one first.
    std::vector<std::string> undone;
};

class UndoTest : public testing::TestWithParam<UndoCase>
{
};

// Typing in a row undoes as one step, so do Backspaces or Deletes in a row, any other edit is a
// step of its own; redo goes forward again through the same texts; and each step says which
// bytes it changed, so that the layout of the rest can be kept.
TEST_P(UndoTest, UndoesInTheStepsTheBoxMakes)
{
    TTextDocument document;
    document.SetText(TPieceTable("start", TTextEncoding::CodePage950));
    std::vector<std::string> texts = {Bytes(document)};
    std::int64_t caret = 0;
    for (const TEdit &edit : GetParam().edits) {
        document.Replace(edit.from, edit.to, edit.text, edit.kind, caret);
        caret = edit.from + std::int64_t(edit.text.size());
        texts.push_back(Bytes(document));
    }
    std::vector<std::string> undone;
    while (document.CanUndo()) {
        const std::string before = Bytes(document);
        const TTextChange expected = *document.NextUndo();
        const auto step = document.Undo(caret);
        ASSERT_TRUE(step);
        EXPECT_EQ(step->Change, expected);
        // Outside the range it names, the text is as it was.
        const std::string after = Bytes(document);
        EXPECT_EQ(before.substr(0, std::size_t(expected.From)),
                  after.substr(0, std::size_t(expected.From)));
        EXPECT_EQ(before.substr(std::size_t(expected.From + expected.Removed)),
                  after.substr(std::size_t(expected.From + expected.Inserted)));
        caret = step->Caret;
        undone.push_back(after);
    }
    EXPECT_EQ(undone, GetParam().undone);
    std::vector<std::string> redone;
    while (document.CanRedo()) {
        document.Redo(caret);
        redone.push_back(Bytes(document));
    }
    ASSERT_FALSE(redone.empty());
    EXPECT_EQ(redone.back(), texts.back());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, UndoTest,
    testing::Values(UndoCase{"TypingInARow",
                             {{5, 5, "a", TEditKind::Typing},
                              {6, 6, "b", TEditKind::Typing},
                              {7, 7, "c", TEditKind::Typing}},
                             {"start"}},
                    // Typed over a selection, a letter starts a step of its own.
                    UndoCase{"TypingOverASelectionIsANewStep",
                             {{0, 0, "a", TEditKind::Typing}, {1, 2, "x", TEditKind::Typing}},
                             {"astart", "start"}},
                    UndoCase{"TypingElsewhereIsANewStep",
                             {{5, 5, "a", TEditKind::Typing}, {0, 0, "b", TEditKind::Typing}},
                             {"starta", "start"}},
                    UndoCase{"BackspacesInARow",
                             {{4, 5, "", TEditKind::Deleting},
                              {3, 4, "", TEditKind::Deleting},
                              {2, 3, "", TEditKind::Deleting}},
                             {"start"}},
                    UndoCase{"DeletesInARow",
                             {{0, 1, "", TEditKind::Deleting}, {0, 1, "", TEditKind::Deleting}},
                             {"start"}},
                    UndoCase{"TypingThenDeletingAreTwoSteps",
                             {{5, 5, "ab", TEditKind::Typing}, {6, 7, "", TEditKind::Deleting}},
                             {"startab", "start"}},
                    UndoCase{"OtherEditsAreStepsOfTheirOwn",
                             {{0, 5, "\xe6\x96\x87", TEditKind::Other},
                              {3, 3, "\r\n", TEditKind::Other}},
                             {"\xe6\x96\x87", "start"}},
                    UndoCase{"TypingThenAnotherEditAreTwo",
                             {{5, 5, "a", TEditKind::Typing}, {6, 6, "b", TEditKind::Other}},
                             {"starta", "start"}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(TextDocument, AnEditAfterUndoForgetsWhatCouldBeRedone)
{
    TTextDocument document;
    document.SetText(TPieceTable("abc", TTextEncoding::CodePage950));
    document.Replace(3, 3, "d", TEditKind::Other, 3);
    document.Undo(4);
    ASSERT_TRUE(document.CanRedo());
    document.Replace(0, 0, "x", TEditKind::Other, 0);
    EXPECT_FALSE(document.CanRedo());
    EXPECT_EQ(Bytes(document), "xabc");
}

// Long runs of random typing and deleting, each undone and redone whole: every step's range
// holds all it changed.
TEST(TextDocument, StepRangesHoldAllTheyChangedInLongRuns)
{
    std::minstd_rand random(5);
    TTextDocument document;
    document.SetText(TPieceTable("some loaded text\r\nwith two paragraphs", TTextEncoding::Utf8));
    std::int64_t caret = 4;
    for (int i = 0; i < 400; ++i) {
        const int what = int(random() % 4);
        if (what == 0)
            caret = std::int64_t(random() % std::uint64_t(document.Size() + 1));
        if (what == 0)
            document.EndStep();
        else if (what == 1 && caret > 0) {
            document.Replace(caret - 1, caret, "", TEditKind::Deleting, caret);
            --caret;
        } else {
            document.Replace(caret, caret, "x", TEditKind::Typing, caret);
            ++caret;
        }
    }
    const std::string last = Bytes(document);
    while (document.CanUndo()) {
        const std::string before = Bytes(document);
        const auto step = document.Undo(caret);
        const std::string after = Bytes(document);
        const TTextChange &change = step->Change;
        ASSERT_EQ(before.substr(0, std::size_t(change.From)),
                  after.substr(0, std::size_t(change.From)));
        ASSERT_EQ(before.substr(std::size_t(change.From + change.Removed)),
                  after.substr(std::size_t(change.From + change.Inserted)));
        caret = step->Caret;
    }
    EXPECT_EQ(Bytes(document), "some loaded text\r\nwith two paragraphs");
    while (document.CanRedo())
        document.Redo(caret);
    EXPECT_EQ(Bytes(document), last);
}

} // namespace

namespace {

// Undo puts the caret back where it stood before the step, and redo where it stood before the
// undo; each says what range it changed.
TEST(TextDocument, UndoAndRedoPutTheCaretBack)
{
    TTextDocument document;
    document.SetText(TPieceTable("start", TTextEncoding::CodePage950));
    document.Replace(5, 5, "a", TEditKind::Typing, 5);
    document.Replace(6, 6, "b", TEditKind::Typing, 6);
    document.EndStep();
    document.Replace(0, 1, "", TEditKind::Other, 1);
    auto step = document.Undo(0);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->Caret, 1);
    EXPECT_EQ(step->Change, (TTextChange{0, 0, 1}));
    step = document.Undo(1);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->Caret, 5);
    EXPECT_EQ(step->Change, (TTextChange{5, 2, 0}));
    step = document.Redo(3);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->Caret, 1);
    EXPECT_EQ(step->Change, (TTextChange{5, 0, 2}));
    EXPECT_EQ(Bytes(document), "startab");
}

// A move is one step: the bytes go from their place to the other, and undo brings them back.
TEST(TextDocument, AMoveIsOneStep)
{
    const struct
    {
        std::int64_t from, to, at;
        const char *moved;
        TTextChange change;
    } cases[] = {
        {0, 2, 4, "cdabef", {0, 4, 4}}, {4, 6, 0, "efabcd", {0, 6, 6}},
        {1, 3, 6, "adefbc", {1, 5, 5}}, {1, 3, 3, "abcdef", {1, 2, 2}},
        {1, 3, 1, "abcdef", {1, 2, 2}},
    };
    for (const auto &c : cases) {
        TTextDocument document;
        document.SetText(TPieceTable("abcdef", TTextEncoding::CodePage950));
        EXPECT_EQ(document.Move(c.from, c.to, c.at, 0), c.change);
        EXPECT_EQ(Bytes(document), c.moved);
        document.Undo(0);
        EXPECT_EQ(Bytes(document), "abcdef");
        EXPECT_FALSE(document.CanUndo());
    }
}

// Past its capacity (a text set longer), an edit that makes the text no longer goes in, even
// when the text is still over it after.
TEST(TextDocument, PastItsCapacityOnlyEditsThatShortenGoIn)
{
    TTextDocument document;
    document.SetText(TPieceTable("abcdef", TTextEncoding::CodePage950));
    document.SetCapacity(3);
    EXPECT_TRUE(document.Fits(1, 0));
    EXPECT_TRUE(document.Fits(1, 1));
    EXPECT_FALSE(document.Fits(1, 2));
    EXPECT_EQ(document.Replace(5, 6, "", TEditKind::Deleting, 6), (TTextChange{5, 1, 0}));
    EXPECT_THROW(document.Replace(0, 0, "x", TEditKind::Typing, 0), EMemoCapacityError);
    EXPECT_EQ(Bytes(document), "abcde");
    document.SetCapacity(6);
    EXPECT_TRUE(document.Fits(0, 1));
    EXPECT_FALSE(document.Fits(0, 2));
}

} // namespace

namespace {

// A paste's block taken in with each allocation failing in turn, after any number of blocks
// before it: the text, its undo steps and the block are as they were, and the same paste then
// goes in; or it goes in whole.
TEST(TextDocument, APastedBlockGoesInWholeOrNotAtAll)
{
    for (int pastedBefore = 0; pastedBefore < 40; ++pastedBefore) {
        int failures = 0;
        for (long count = 0;; ++count) {
            TTextDocument document;
            document.SetText(TPieceTable("before after", TTextEncoding::Utf8));
            for (int i = 0; i < pastedBefore; ++i) {
                TTypedBlock earlier(1);
                earlier.Data()[0] = '.';
                document.ReplaceWithBlock(0, 0, earlier, 0);
            }
            document.Replace(0, 0, "x", TEditKind::Typing, 0);
            const std::string text = Bytes(document);
            const auto at = std::int64_t(text.size() - 6);
            TTypedBlock pasted(7);
            std::memcpy(pasted.Data(), "pasted ", 7);
            bool threw = false;
            FailAllocation(count);
            try {
                document.ReplaceWithBlock(at, at, pasted, at);
            } catch (const std::bad_alloc &) {
                threw = true;
            }
            if (!StopFailingAllocations()) {
                ASSERT_FALSE(threw);
                break;
            }
            ++failures;
            ASSERT_TRUE(threw) << pastedBefore << ", allocation " << count;
            ASSERT_EQ(Bytes(document), text) << pastedBefore << ", allocation " << count;
            ASSERT_EQ(pasted.View(), "pasted ") << pastedBefore << ", allocation " << count;
            ASSERT_FALSE(document.CanRedo());
            ASSERT_EQ(document.ReplaceWithBlock(at, at, pasted, at), (TTextChange{at, 0, 7}));
            ASSERT_EQ(Bytes(document),
                      text.substr(0, std::size_t(at)) + "pasted " + text.substr(std::size_t(at)));
            document.Undo(at + 7);
            ASSERT_EQ(Bytes(document), text) << pastedBefore << ", allocation " << count;
        }
        EXPECT_GT(failures, 0);
    }
}

} // namespace
