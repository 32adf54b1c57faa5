// A load that takes long: its progress window, Cancel, what the other windows do meanwhile, and
// its errors. The reader is held before its first read by a gate the test opens, so a load lasts
// exactly as long as a test needs, whatever the machine's speed.

#include "support/FormFixture.h"

#include "core/Exceptions.h"
#include "core/TextBuffer.h"
#include "textbox/TextLoader.h"
#include "widgets/DialogPlacement.h"
#include "widgets/ProgressDialog.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Holds the reader until opened; a test that fails to open it lets the reader go after a while,
// so that it fails rather than hangs. A reader that a cancelled load left behind may still be
// held when its test ends: Release opens the gate and waits until it has left, so that the gate
// outlives every thread inside it.
class TGate
{
public:
    void Wait()
    {
        std::unique_lock lock(mutex_);
        ++held_;
        opened_.wait_for(lock, 20s, [this] { return open_; });
        --held_;
        left_.notify_all();
    }
    void Open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void Close()
    {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Release()
    {
        Open();
        std::unique_lock lock(mutex_);
        left_.wait(lock, [this] { return held_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::condition_variable left_;
    bool open_ = false;
    int held_ = 0;
};

// The box as a user sees it: text, caret and selection.
struct TBoxState
{
    QString text;
    std::int64_t caret;
    std::int64_t anchor;
    bool operator==(const TBoxState &) const = default;
};

class LoadProgressTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        // Held before the first read, until the test opens the gate.
        LoadOptions().BeforeRead = [this](std::uint64_t read) {
            if (read == 0)
                gate_.Wait();
        };
    }

    void TearDown() override
    {
        gate_.Release();
        LoadOptions() = TLoadOptions();
        FormTest::TearDown();
    }

    std::string File(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QFile::encodeName(path).toStdString();
    }

    void Load(const std::string &path) { Form1->Memo1->Lines->LoadFromFile(path); }

    TBoxState Box() const
    {
        return {Memo()->PlainText(), Memo()->CaretPosition(), Memo()->AnchorPosition()};
    }

    TGate gate_;
    QTemporaryDir dir_;
};

// Counts the events of one type that reach the object it watches.
class TEventCounter : public QObject
{
public:
    TEventCounter(QEvent::Type type, int *count) : type_(type), count_(count) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type_)
            ++*count_;
        return false;
    }

private:
    QEvent::Type type_;
    int *count_;
};

void PrintTo(const TBoxState &state, std::ostream *out)
{
    *out << '"' << state.text.toStdString() << "\" caret " << state.caret << " anchor "
         << state.anchor;
}

struct CancelCase
{
    const char *name;
    std::function<void(TProgressDialog *)> cancel;
};

class CancelLoadTest : public LoadProgressTest, public testing::WithParamInterface<CancelCase>
{
};

// Cancel, Esc or the close button: the window stays until the reader has stopped, the load
// ends without a word, and the box is as it was, typing, selection and undo included.
TEST_P(CancelLoadTest, LeavesTheBoxAsItWas)
{
    QTest::keyClicks(Memo(), "kept text");
    Memo()->SetSelection(2, 6);
    const TBoxState before = Box();
    LoadOptions().ProgressDelay = 0ms;
    const std::string path = File("new.txt", "new text\n");
    bool stayedUntilStopped = false;
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<TProgressDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        GetParam().cancel(dialog);
        stayedUntilStopped = dialog->isVisible() && dialog->CancelAsked() &&
                             !dialog->findChild<QPushButton *>("cancel")->isEnabled();
        gate_.Open();
    });
    // Anything modal that opens after the progress window, such as an error box, is noted.
    bool boxShown = false;
    Form1->Button1->OnClick = [&](TObject *) {
        Load(path);
        WhenModalOpens(
            [&](QWidget *box) {
                boxShown = true;
                box->close();
            },
            200);
    };
    Form1->Button1->Click();

    EXPECT_TRUE(stayedUntilStopped);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Box(), before);
    QTest::keyClick(Memo(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Memo()->PlainText(), QString());
    EXPECT_FALSE(boxShown);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CancelLoadTest,
    testing::Values(CancelCase{"CancelButton",
                               [](TProgressDialog *dialog) {
                                   dialog->findChild<QPushButton *>("cancel")->click();
                               }},
                    CancelCase{
                        "Escape",
                        [](TProgressDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
                    CancelCase{"CloseButton", [](TProgressDialog *dialog) { dialog->close(); }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A Cancel that comes after the last read, the text read whole but not yet taken: the load is
// cancelled all the same, and the box keeps its text. The Cancel is clicked in the same turn of
// the event loop that hears the reader has ended, just after it.
TEST_F(LoadProgressTest, ACancelAfterTheLastReadStillCancels)
{
    QTest::keyClicks(Memo(), "kept text");
    const TBoxState before = Box();
    LoadOptions().ProgressDelay = 0ms;
    const QByteArray bytes = "new text\n";
    const std::string path = File("read.txt", bytes);
    std::atomic<bool> lastRead = false;
    LoadOptions().BeforeRead = [&](std::uint64_t read) {
        if (read == 0)
            gate_.Wait();
        else
            lastRead = true; // the end of the file comes next: nothing more to read
    };
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<TProgressDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        gate_.Open();
        // The reader ends and tells this thread, which hears of it just before the Cancel.
        while (!lastRead)
            std::this_thread::yield();
        std::this_thread::sleep_for(50ms);
        QMetaObject::invokeMethod(dialog->findChild<QPushButton *>("cancel"), &QPushButton::click,
                                  Qt::QueuedConnection);
    });
    EXPECT_THROW(Load(path), EAbort);
    EXPECT_EQ(Box(), before);
}

// A read stuck in the kernel (a stalled network or user-space file system) does not hold up
// Cancel: the load ends at once with the box as it was, and the read, once it returns, finishes
// on its own thread, and what it read is let go.
TEST_F(LoadProgressTest, CancelDoesNotWaitForAStuckRead)
{
    QTest::keyClicks(Memo(), "kept text");
    const TBoxState before = Box();
    const std::size_t heldBefore = TTextBuffer::HeldBytes();
    LoadOptions().ProgressDelay = 0ms;
    const std::string path = File("stalled.txt", QByteArray(4 << 20, 'x'));
    // The reader's read that does not return until the test lets it.
    std::atomic<bool> stuck = false;
    LoadOptions().BeforeRead = [&](std::uint64_t read) {
        if (read > 0)
            return;
        stuck = true;
        gate_.Wait();
        stuck = false;
    };
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<TProgressDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.load(); }));
        dialog->findChild<QPushButton *>("cancel")->click();
    });
    EXPECT_THROW(Load(path), EAbort); // silent: the error report drops it
    const bool stillStuck = stuck;
    EXPECT_TRUE(stillStuck) << "the load waited for the stuck read";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Box(), before);
    // The read returns; the text it read is dropped, and the box is still as it was.
    gate_.Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stuck && TTextBuffer::HeldBytes() <= heldBefore; }));
    EXPECT_EQ(Box(), before);
}

// The window of a load that outlasts the delay: the file's name, the bytes read, Cancel, each
// named for a screen reader, placed as the other dialogs are; it goes by itself once the text
// is in the box.
TEST_F(LoadProgressTest, ALongLoadShowsItsProgressWindow)
{
    EXPECT_EQ(LoadOptions().ProgressDelay, 300ms);
    LoadOptions().ProgressDelay = 20ms;
    const std::string path = File("long %s.txt", "loaded\n");
    QString title, name, bytesRead, cancel;
    QStringList accessibleNames;
    bool modal = false, onTop = false;
    QPoint place;
    TBounds expectedPlace;
    WhenModalOpens([&](QWidget *widget) {
        auto *dialog = qobject_cast<TProgressDialog *>(widget);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        name = dialog->findChild<QLabel *>("task")->text();
        bytesRead = dialog->findChild<QLabel *>("bytesDone")->text();
        cancel = dialog->findChild<QPushButton *>("cancel")->text();
        for (const char *child : {"task", "progress", "bytesDone", "cancel"})
            accessibleNames << dialog->findChild<QWidget *>(child)->accessibleName();
        modal = dialog->windowModality() == Qt::ApplicationModal;
        onTop = dialog->parentWidget() == Window();
        const QRect frame = dialog->frameGeometry();
        const QRect free = Window()->screen()->availableGeometry();
        place = frame.topLeft();
        expectedPlace = DialogPlace({free.x(), free.y(), free.width(), free.height()},
                                    frame.width(), frame.height());
        gate_.Open();
    });
    Load(path);

    EXPECT_EQ(title, "Loading");
    EXPECT_EQ(name, "Loading long %s.txt");
    EXPECT_EQ(bytesRead, "0 of 7 bytes read");
    EXPECT_EQ(cancel, "Cancel");
    EXPECT_EQ(accessibleNames, QStringList({"File", "Progress", "Bytes read", "Cancel"}));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(onTop);
    EXPECT_EQ(place, QPoint(expectedPlace.Left, expectedPlace.Top));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Memo()->PlainText(), "loaded\n");
}

// Counts the progress windows shown anywhere.
class TProgressWindowCounter : public QObject
{
public:
    explicit TProgressWindowCounter(int *count) : count_(count) {}

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TProgressDialog *>(object))
            ++*count_;
        return false;
    }

private:
    int *count_;
};

// A load done before the delay shows no progress window at all.
TEST_F(LoadProgressTest, ALoadDoneBeforeTheDelayShowsNoWindow)
{
    int shown = 0;
    TProgressWindowCounter counter(&shown);
    qApp->installEventFilter(&counter);
    LoadOptions().ProgressDelay = 1h;
    gate_.Open();
    Load(File("quick.txt", "quick\n"));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(Memo()->PlainText(), "quick\n");
    qApp->removeEventFilter(&counter);
}

// A file longer than a short file is not waited for with the window's events held, however
// long the first wait may be: they run while it is read, beside a short file, which is.
TEST_F(LoadProgressTest, OnlyAShortFileIsWaitedForWithoutEvents)
{
    LoadOptions().QuickLoad = 1h;
    LoadOptions().ProgressDelay = 1h;
    for (const std::uint64_t size :
         {TLoadOptions::QuickLoadUpTo, TLoadOptions::QuickLoadUpTo + 1}) {
        std::atomic<bool> answered = false;
        std::atomic<bool> readAfterAnswer = false;
        LoadOptions().BeforeRead = [&](std::uint64_t) {
            // The gate opens at once for a short file, which is read before any event.
            if (size <= TLoadOptions::QuickLoadUpTo)
                gate_.Open();
            gate_.Wait();
            readAfterAnswer = answered.load();
        };
        gate_.Close();
        QTimer::singleShot(0, [&] {
            answered = true;
            gate_.Open();
        });
        const std::string path = File("text.txt", QByteArray(qsizetype(size), 'a'));
        Load(path);
        EXPECT_EQ(readAfterAnswer, size > TLoadOptions::QuickLoadUpTo) << size;
        EXPECT_EQ(Memo()->PlainText().size(), qsizetype(size));
        QTRY_VERIFY(answered);
    }
}

// The file's name reads as the open dialog shows it, whatever the locale: UTF-8, code page 950,
// or with its bad bytes marked.
TEST(ProgressDialog, NamesTheFileAsTheOpenDialogShowsIt)
{
    EXPECT_EQ(LoadingTexts("/tmp/\xe4\xb8\xad.txt").Task, "Loading 中.txt");
    EXPECT_EQ(LoadingTexts("/tmp/\xa4\xe5/\xa4\xe5.txt").Task, "Loading 文.txt");
    EXPECT_EQ(LoadingTexts("plain.txt").Task, "Loading plain.txt");
}

// The bar shows the share of the bytes done, full once they reach the size, also for a file that
// grew while it was read; for a file that reports no size it only shows that work goes on.
TEST(ProgressDialog, ShowsTheShareDone)
{
    const struct
    {
        std::uint64_t size;
        std::uint64_t bytes;
        int maximum;
        int value; // -1: none, as for a busy bar
        const char *text;
    } cases[] = {
        {1000, 0, 1000, 0, "0 of 1,000 bytes read"},
        {3, 1, 1000, 333, "1 of 3 bytes read"},
        {1000, 999, 1000, 999, "999 of 1,000 bytes read"},
        {1000, 1000, 1000, 1000, "1,000 of 1,000 bytes read"},
        {1000, 1500, 1000, 1000, "1,500 of 1,000 bytes read"},
        {0, 4096, 0, -1, "4,096 bytes read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TProgressDialog dialog(LoadingTexts("file.txt"), c.size, nullptr);
        dialog.SetBytesDone(c.bytes);
        const auto *bar = dialog.findChild<QProgressBar *>("progress");
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), c.value);
        EXPECT_EQ(dialog.findChild<QLabel *>("bytesDone")->text(), c.text);
    }
}

// Cancel, Esc and the close button each ask once for the work to stop, and only where it can
// stop: work that cannot offers no Cancel, and Esc and the close button leave it be.
TEST(ProgressDialog, AsksOnceToCancelWhereTheWorkCanStop)
{
    for (const bool cancellable : {true, false}) {
        SCOPED_TRACE(cancellable);
        TProgressTexts texts = LoadingTexts("file.txt");
        texts.Cancellable = cancellable;
        TProgressDialog dialog(texts, 100, nullptr);
        int asked = 0;
        dialog.OnCancel = [&] { ++asked; };
        dialog.show();
        const auto *cancel = dialog.findChild<QPushButton *>("cancel");
        EXPECT_EQ(cancel->isVisible(), cancellable);
        // Cancel stands below the bar, and Enter, meant for another window, does not press it.
        if (cancellable) {
            EXPECT_GE(cancel->geometry().top(),
                      dialog.findChild<QProgressBar *>("progress")->geometry().bottom());
        }
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(asked, 0);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        dialog.close();
        EXPECT_EQ(asked, cancellable ? 1 : 0);
        EXPECT_EQ(dialog.CancelAsked(), cancellable);
        EXPECT_TRUE(dialog.isVisible());
    }
}

// A window no one asked to hear of a cancel takes Esc all the same.
TEST(ProgressDialog, ACancelNoOneHearsOfIsTakenAllTheSame)
{
    TProgressDialog dialog(LoadingTexts("file.txt"), 100, nullptr);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.CancelAsked());
}

TEST(ProgressDialog, BytesReadInEnglish)
{
    EXPECT_EQ(TProgressDialog::BytesText(1234567, 2147483646, "read"),
              "1,234,567 of 2,147,483,646 bytes read");
    EXPECT_EQ(TProgressDialog::BytesText(0, 0, "read"), "0 bytes read");
}

// Before the delay the load shows no window, yet no window takes input: keys, clicks and a
// request to close go nowhere, while the windows still paint. Once the progress window is up,
// it alone takes input.
TEST_F(LoadProgressTest, NothingElseTakesInputWhileALoadRuns)
{
    LoadOptions().ProgressDelay = 1h;
    QTest::keyClicks(Memo(), "typed");
    const std::string path = File("new.txt", "new\n");
    int clicks = 0;
    int closeAsked = 0;
    Form1->Button1->OnClick = [&](TObject *) { ++clicks; };
    Form1->Button2->OnClick = [&](TObject *) { ++clicks; };
    Form1->OnClose = [&](TObject *, TCloseAction &Action) {
        ++closeAsked;
        Action = caNone;
    };
    int paints = 0;
    TEventCounter counter(QEvent::Paint, &paints);
    Memo()->installEventFilter(&counter);
    QString typedDuring;
    bool painted = false;
    bool modalSeen = false;
    QTimer::singleShot(0, [&] {
        QTest::keyClicks(Memo(), "more");
        typedDuring = Memo()->PlainText();
        QTest::mouseClick(Button("Button1"), Qt::LeftButton);
        QTest::keyClick(Window(), Qt::Key_C, Qt::AltModifier);
        QCloseEvent close;
        QCoreApplication::sendEvent(Window()->windowHandle(), &close);
        const int before = paints;
        Memo()->update();
        painted = QTest::qWaitFor([&] { return paints > before; });
        // Still no window, however many events have gone by.
        QTimer::singleShot(0, [&] {
            modalSeen = QApplication::activeModalWidget() != nullptr;
            gate_.Open();
        });
    });
    Load(path);
    Memo()->removeEventFilter(&counter);

    EXPECT_FALSE(modalSeen);
    EXPECT_EQ(typedDuring, "typed");
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(closeAsked, 0);
    EXPECT_TRUE(painted);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Memo()->PlainText(), "new\n");

    // With the window up, it alone takes input.
    gate_.Close();
    LoadOptions().ProgressDelay = 0ms;
    WhenModalOpens([&](QWidget *) {
        QTest::keyClicks(Memo(), "more");
        typedDuring = Memo()->PlainText();
        QTest::mouseClick(Button("Button1"), Qt::LeftButton);
        gate_.Open();
    });
    Load(File("again.txt", "again\n"));
    EXPECT_EQ(typedDuring, "new\n");
    EXPECT_EQ(clicks, 0);
}

struct ErrorCase
{
    const char *name;
    // Makes the file to load, and what makes its load fail.
    std::function<std::string(const QTemporaryDir &)> prepare;
    // Fails on the reading thread, this way, before its first read.
    std::function<void()> failure;
    // The failure comes once the progress window is up.
    bool late;
    const char *shown; // after the path, where the message holds it
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoadErrorTest : public LoadProgressTest, public testing::WithParamInterface<ErrorCase>
{
};

// The load's errors reach the standard error report from its thread, as they did without one,
// and the box keeps its text.
TEST_P(LoadErrorTest, ReachesTheErrorReport)
{
    QTest::keyClicks(Memo(), "kept");
    Form1->Memo1->SetCapacity(4);
    const std::string path = GetParam().prepare(dir_);
    LoadOptions().BeforeRead = [this](std::uint64_t) {
        if (GetParam().late)
            gate_.Wait();
        if (GetParam().failure)
            GetParam().failure();
    };
    LoadOptions().ProgressDelay = GetParam().late ? 0ms : 1h;
    QString caption, text;
    bool progressShown = false;
    const auto readBox = [&](QWidget *box) {
        caption = box->windowTitle();
        if (auto *message = qobject_cast<QMessageBox *>(box))
            text = message->text();
        box->close();
    };
    if (GetParam().late)
        WhenModalOpens([&](QWidget *dialog) {
            progressShown = qobject_cast<TProgressDialog *>(dialog) != nullptr;
            WhenModalOpens(readBox);
            gate_.Open();
        });
    else
        WhenModalOpens(readBox);
    Form1->Button1->OnClick = [&](TObject *) { Load(path); };
    Form1->Button1->Click();

    EXPECT_EQ(progressShown, GetParam().late);
    EXPECT_EQ(caption, QString::fromStdString(Application->Title()));
    EXPECT_EQ(text.toStdString(), GetParam().shown[0] == ' ' ? "Cannot open file " + path + "."
                                                             : std::string(GetParam().shown));
    EXPECT_EQ(Memo()->PlainText(), "kept");
}

std::string FileIn(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    QFile file(dir.filePath(QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QFile::encodeName(file.fileName()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LoadErrorTest,
    testing::Values(
        ErrorCase{"Missing",
                  [](const QTemporaryDir &dir) {
                      return QFile::encodeName(dir.filePath("missing %s.txt")).toStdString();
                  },
                  nullptr, false, " "},
        ErrorCase{"OverTheCapacity",
                  [](const QTemporaryDir &dir) { return FileIn(dir, "over.txt", "12345"); },
                  nullptr, false, "Text exceeds memo capacity."},
        ErrorCase{"OutOfMemory",
                  [](const QTemporaryDir &dir) { return FileIn(dir, "big.txt", "1234"); },
                  [] { throw std::bad_alloc(); }, false, "Out of memory."},
        ErrorCase{"OutOfMemoryWithTheWindowUp",
                  [](const QTemporaryDir &dir) { return FileIn(dir, "big.txt", "1234"); },
                  [] { throw std::bad_alloc(); }, true, "Out of memory."}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
