#include "support/FailingAllocation.h"
#include "support/OpenDialogDriver.h"
#include "support/TextBoxes.h"

#include "components/Memo.h"
#include "textbox/TextLoader.h"
#include "textbox/TextPaste.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ThreadJob.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>

#include <algorithm>
#include <future>
#include <map>
#include <optional>

namespace {

using namespace std::chrono_literals;

std::string Bytes(const TTextView &view)
{
    return view.Text().Bytes(0, view.Text().Size());
}

// What another program offers: bytes named UTF-8, characters, or both. It notes each format
// asked for as characters, which a platform's clipboard may have to make from the bytes.
class TOffer : public QMimeData
{
public:
    QStringList AskedAsCharacters;

protected:
    QVariant retrieveData(const QString &MimeType, QMetaType Type) const override
    {
        if (Type.id() == QMetaType::QString)
            const_cast<TOffer *>(this)->AskedAsCharacters << MimeType;
        return QMimeData::retrieveData(MimeType, Type);
    }
};

TOffer *Offer(const QByteArray &utf8, const QString &characters = {})
{
    auto *offer = new TOffer;
    if (!characters.isNull())
        offer->setText(characters);
    if (!utf8.isNull())
        offer->setData(QStringLiteral("text/plain;charset=utf-8"), utf8);
    QGuiApplication::clipboard()->setMimeData(offer);
    return offer;
}

// A text of more than a big paste, with breaks of every kind and characters beyond ASCII.
const QByteArray &BigOffer()
{
    static const QByteArray offer = [] {
        QByteArray line("words \xE6\x96\x87\xE5\xAD\x97 and more\r\nnext\nthen\r");
        // More than a big paste in characters too.
        return line.repeated(BigPaste / 16);
    }();
    return offer;
}

// Two big texts the same, or where they first differ.
testing::AssertionResult Same(const std::string &text, const std::string &expected)
{
    if (text == expected)
        return testing::AssertionSuccess();
    const auto differ = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
    return testing::AssertionFailure() << text.size() << " bytes, not " << expected.size()
                                       << ", differing from byte " << differ.first - text.begin();
}

std::string BoxBytesOf(const QByteArray &utf8)
{
    return BoxBytes(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// The formats of a copy that are plain text, each with its bytes.
std::map<QString, QByteArray> PlainTextOffered()
{
    std::map<QString, QByteArray> offered;
    const QMimeData *copy = QGuiApplication::clipboard()->mimeData();
    for (const QString &format : copy->formats())
        if (format.startsWith(QStringLiteral("text/plain")))
            offered[format] = copy->data(format);
    return offered;
}

// A copy offers its text as the toolkit's text edit offers it, and under the name that says it
// is UTF-8 too, which a Wayland program asks for; a big copy, decoded on its own thread, as well.
TEST_F(TextViewTest, ACopyOffersItsTextAsUtf8UnderBothNames)
{
    const QString line = QStringLiteral("one 文字 😀\ttwo\n");
    for (const QString &text : {line.repeated(3), line.repeated((1 << 20) / line.size() + 1)}) {
        std::map<QString, QByteArray> stock;
        Run([&](QWidget *box) {
            SetText(box, text);
            QTest::keyClick(box, Qt::Key_A, ctrl);
            QTest::keyClick(box, Qt::Key_C, ctrl);
            if (box == old_.get())
                stock = PlainTextOffered();
        });
        const std::map<QString, QByteArray> ours = PlainTextOffered();
        ASSERT_TRUE(stock.count(QStringLiteral("text/plain")));
        for (const auto &[format, bytes] : stock)
            EXPECT_EQ(ours.at(format), bytes) << format.toStdString();
        EXPECT_EQ(ours.at(QStringLiteral("text/plain;charset=utf-8")), text.toUtf8());
    }
}

// The context menu offers to paste where the toolkit's text edit does, without reading the offer
// to find out.
TEST_F(TextViewTest, TheMenuOffersToPasteWithoutReadingTheOffer)
{
    for (const bool offered : {true, false}) {
        std::vector<bool> enabled;
        QStringList asked;
        Run([&](QWidget *box) {
            if (offered) {
                const TOffer *offer = Offer("offered", QStringLiteral("offered"));
                enabled.push_back(MenuOffersToPaste(box));
                if (box == view_.get())
                    asked = offer->AskedAsCharacters;
            } else {
                QGuiApplication::clipboard()->clear();
                enabled.push_back(MenuOffersToPaste(box));
            }
        });
        EXPECT_EQ(enabled, std::vector<bool>(2, offered));
        EXPECT_EQ(asked, QStringList());
    }
}

// With nothing selected, a copy or a cut leaves the clipboard as it was; an offer of no text
// pasted over a selection leaves it as it was: as the toolkit's text edit does.
TEST_F(TextViewTest, NothingToCopyOrToPasteChangesNothing)
{
    std::vector<QString> clipboards;
    std::vector<QString> texts;
    Run([&](QWidget *box) {
        SetText(box, QStringLiteral("one two"));
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        QTest::keyClick(box, Qt::Key_End, ctrl);
        QTest::keyClick(box, Qt::Key_C, ctrl);
        QTest::keyClick(box, Qt::Key_X, ctrl);
        clipboards.push_back(QGuiApplication::clipboard()->text());
        QGuiApplication::clipboard()->setText(QString());
        QTest::keyClick(box, Qt::Key_A, ctrl);
        QTest::keyClick(box, Qt::Key_V, ctrl);
        texts.push_back(TextOf(box));
    });
    EXPECT_EQ(clipboards, std::vector<QString>(2, QStringLiteral("kept")));
    EXPECT_EQ(texts[1], texts[0]);
}

struct TOfferCase
{
    const char *Name;
    QByteArray Utf8;
    QString Characters;
    std::string Taken;
};

class OfferTest : public TextViewTest, public testing::WithParamInterface<TOfferCase>
{
};

// A paste takes the bytes offered as UTF-8 as they are, only its breaks made CR LF, and only
// bytes that are not UTF-8 as the characters they read as; an offer of characters alone as
// those.
TEST_P(OfferTest, APasteTakesWhatIsOfferedAsUtf8AsItIs)
{
    view_->setFocus();
    const TOffer *offer = Offer(GetParam().Utf8, GetParam().Characters);
    QTest::keyClick(view_.get(), Qt::Key_V, ctrl);
    EXPECT_EQ(Bytes(*view_), GetParam().Taken);
    if (!GetParam().Utf8.isNull()) {
        EXPECT_EQ(offer->AskedAsCharacters, QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offers, OfferTest,
    testing::Values(TOfferCase{"Utf8AndCharacters", "a\xF0\x9F\x98\x80\nb\rc\xE2\x80\xA8",
                               "not these", "a\xF0\x9F\x98\x80\r\nb\r\nc\r\n"},
                    TOfferCase{"NotUtf8", "x\xFFy\xED\xA0\x80z", "not these",
                               "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
                    // Named UTF-8 alone, as some programs offer it.
                    TOfferCase{"Utf8Only", "only\n", QString(), "only\r\n"},
                    TOfferCase{"CharactersOnly", QByteArray(), QStringLiteral("文\nb"),
                               "\xE6\x96\x87\r\nb"}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

// An offer that names UTF-8 but has no bytes under that name pastes its characters.
TEST_F(TextViewTest, AnOfferOfNoBytesNamedUtf8PastesItsCharacters)
{
    class TNoBytes : public QMimeData
    {
    public:
        QStringList formats() const override
        {
            return {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")};
        }

    protected:
        QVariant retrieveData(const QString &MimeType, QMetaType Type) const override
        {
            if (MimeType == QLatin1String("text/plain"))
                return Type.id() == QMetaType::QString ? QVariant(QStringLiteral("chars"))
                                                       : QVariant(QByteArray("chars"));
            return QByteArray();
        }
    };
    QGuiApplication::clipboard()->setMimeData(new TNoBytes);
    QTest::keyClick(view_.get(), Qt::Key_V, ctrl);
    EXPECT_EQ(Bytes(*view_), "chars");
}

// A text dropped from another program is read as a paste is: its bytes named UTF-8 as they are.
TEST_F(TextViewTest, ADropTakesTheBytesOfferedAsUtf8AsTheyAre)
{
    SetText(view_.get(), QStringLiteral("ab"));
    TOffer offer;
    offer.setText(QStringLiteral("not these"));
    offer.setData(QStringLiteral("text/plain;charset=utf-8"), "\xE6\x96\x87\nz\xFF");
    const QPoint at = view_->CharacterRect(0).center() - QPoint(2, 0);
    QDragEnterEvent enter(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &move);
    QDropEvent drop(at, Qt::CopyAction, &offer, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &drop);
    EXPECT_EQ(Bytes(*view_), "\xE6\x96\x87\r\nz\xEF\xBF\xBD"
                             "ab");
    EXPECT_EQ(offer.AskedAsCharacters, QStringList());
}

// A big paste: what the test does while it is made, and whether it then goes in.
struct TBigPasteCase
{
    const char *Name;
    bool Cancel;
};

class BigPasteTest : public TextViewTest, public testing::WithParamInterface<TBigPasteCase>
{
protected:
    void TearDown() override
    {
        // A paste's thread may still be ending, with the test's hooks.
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningJobs() == 0; }));
        PasteOptions() = {};
        LoadOptions().ProgressDelay = TLoadOptions::DefaultProgressDelay;
        TextViewTest::TearDown();
    }
};

// While a big paste is made, the window is painted and answers, takes no key, and shows the
// progress window; the paste then goes in whole as one step that undo takes out again, or,
// cancelled, leaves everything as it was.
TEST_P(BigPasteTest, IsMadeWhileTheWindowAnswers)
{
    SetText(view_.get(), QStringLiteral("before after"));
    view_->setFocus();
    view_->SetSelection(6, 7);
    const std::string before = Bytes(*view_);
    LoadOptions().ProgressDelay = 0ms;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PasteOptions().BeforeMaking = [released] { released.wait(); };
    Offer(BigOffer());
    std::string meanwhile;
    QString title;
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<TProgressDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        QTest::keyClick(view_.get(), Qt::Key_X);
        meanwhile = Bytes(*view_);
        if (GetParam().Cancel)
            dialog->findChild<QPushButton *>("cancel")->click();
        release.set_value();
    });
    QTest::keyClick(view_.get(), Qt::Key_V, ctrl);
    EXPECT_EQ(title, QStringLiteral("Pasting"));
    EXPECT_TRUE(Same(meanwhile, before));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (GetParam().Cancel) {
        EXPECT_TRUE(Same(Bytes(*view_), before));
        EXPECT_EQ(view_->AnchorPosition(), 6);
        EXPECT_EQ(view_->CaretPosition(), 7);
        EXPECT_FALSE(view_->Control().CanUndo());
        return;
    }
    const std::string pasted = BoxBytesOf(BigOffer());
    EXPECT_TRUE(Same(Bytes(*view_), "before" + pasted + "after"));
    EXPECT_EQ(view_->CaretPosition(), std::int64_t(6 + pasted.size()));
    view_->Undo();
    EXPECT_TRUE(Same(Bytes(*view_), before));
    EXPECT_FALSE(view_->Control().CanUndo());
    view_->Redo();
    EXPECT_TRUE(Same(Bytes(*view_), "before" + pasted + "after"));
}

INSTANTIATE_TEST_SUITE_P(Ends, BigPasteTest,
                         testing::Values(TBigPasteCase{"Made", false},
                                         TBigPasteCase{"Cancelled", true}),
                         [](const auto &testCase) { return std::string(testCase.param.Name); });

// Each allocation of a big paste's thread failing in turn: the paste throws and leaves the box as
// it was, or goes in whole.
TEST_F(BigPasteTest, EachAllocationFailingLeavesAllAsItWas)
{
    SetText(view_.get(), QStringLiteral("before after"));
    view_->SetSelection(6, 7);
    const std::string before = Bytes(*view_);
    const std::string pasted = "before" + BoxBytesOf(BigOffer()) + "after";
    Offer(BigOffer());
    std::atomic<long> count = 0;
    std::atomic<bool> failed = false;
    PasteOptions().BeforeMaking = [&] { FailAllocation(count); };
    PasteOptions().AfterMaking = [&] { failed = StopFailingAllocations(); };
    int failures = 0;
    for (;; ++count) {
        bool threw = false;
        try {
            view_->Paste();
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        if (!failed) {
            ASSERT_FALSE(threw);
            EXPECT_TRUE(Same(Bytes(*view_), pasted));
            break;
        }
        ++failures;
        if (threw) {
            ASSERT_TRUE(Same(Bytes(*view_), before)) << "allocation " << count;
            ASSERT_EQ(view_->CaretPosition(), 7) << "allocation " << count;
            ASSERT_FALSE(view_->Control().CanUndo()) << "allocation " << count;
        } else {
            ASSERT_TRUE(Same(Bytes(*view_), pasted)) << "allocation " << count;
            view_->Undo();
            view_->SetSelection(6, 7);
        }
    }
    EXPECT_GT(failures, 3);
}

class PasteOutOfMemoryTest : public FormTest, public testing::WithParamInterface<bool>
{
protected:
    void TearDown() override
    {
        // A paste's thread may still be ending, with the test's hooks.
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningJobs() == 0; }));
        PasteOptions() = {};
        FormTest::TearDown();
    }
};

// A big paste that runs out of memory on its thread says so and leaves the box as it was; then
// the clipboard still works, in the box and in the open dialog, and a file still loads.
TEST_P(PasteOutOfMemoryTest, LeavesAllAsItWasAndTheClipboardWorking)
{
    TTextView *memo = Memo();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("typed"));
    const std::string before = Bytes(*memo);
    const bool couldUndo = memo->Control().CanUndo();
    if (GetParam())
        Offer(BigOffer());
    else
        Offer(QByteArray(), QString::fromUtf8(BigOffer()));
    std::atomic<bool> failed = false;
    PasteOptions().BeforeMaking = [] { FailAllocation(0); };
    PasteOptions().AfterMaking = [&failed] { failed = StopFailingAllocations(); };
    QString shown;
    WhenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(memo, Qt::Key_V, ctrl);
    PasteOptions() = {};
    EXPECT_TRUE(failed);
    EXPECT_EQ(shown, QStringLiteral("Out of memory."));
    EXPECT_TRUE(Same(Bytes(*memo), before));
    EXPECT_EQ(memo->CaretPosition(), 5);
    EXPECT_EQ(memo->Control().CanUndo(), couldUndo);

    QGuiApplication::clipboard()->setText(QStringLiteral(" and pasted"));
    QTest::keyClick(memo, Qt::Key_V, ctrl);
    EXPECT_TRUE(Same(Bytes(*memo), "typed and pasted"));

    OpenThroughTheDialog("the file\n");
    EXPECT_TRUE(Same(Bytes(*memo), "the file\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Offers, PasteOutOfMemoryTest, testing::Values(true, false),
                         [](const auto &testCase) {
                             return std::string(testCase.param ? "Utf8" : "Characters");
                         });

} // namespace
