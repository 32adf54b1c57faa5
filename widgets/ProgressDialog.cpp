// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "ProgressDialog.h"

#include "DialogPlacement.h"
#include "InputBlocker.h"

#include "core/FileNames.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Wide enough for most names at 96 dots per inch, and as much wider as the font is on a denser
// screen; a longer one loses its middle.
int NameWidth(const QWidget *Widget)
{
    constexpr int AtStandardDensity = 360;
    return AtStandardDensity * Widget->logicalDpiX() / 96;
}

// The file's name as the open dialog shows it: UTF-8 when it is, else code page 950.
QString NameOf(const std::string &FileName)
{
    return DisplayName(BaseName(FileName));
}

} // namespace

void TTimeLeft::Sample(TSteadyTime Now, std::uint64_t Done)
{
    if (!sampled_) {
        sampled_ = true;
        first_ = Now;
        firstDone_ = Done;
        lastAdvance_ = Now;
    } else if (Done > done_) {
        lastAdvance_ = Now;
    }
    last_ = Now;
    done_ = Done;
}

std::optional<std::chrono::seconds> TTimeLeft::Left() const
{
    using namespace std::chrono;
    const auto elapsed = last_ - first_;
    if (size_ == 0 || !sampled_ || done_ <= firstDone_ || elapsed < EstimateAfter ||
        last_ - lastAdvance_ >= StandingStill)
        return std::nullopt;
    if (done_ >= size_)
        return seconds(0);
    const double perSecond = double(done_ - firstDone_) / duration<double>(elapsed).count();
    return seconds(static_cast<seconds::rep>(std::ceil(double(size_ - done_) / perSecond)));
}

QString TimeLeftText(std::chrono::seconds Left)
{
    constexpr long long Minute = 60;
    constexpr long long Hour = 60 * Minute;
    const long long seconds = Left.count();
    auto about = [](long long Count, const char *Unit) {
        return QStringLiteral("About %1 %2%3 left")
            .arg(Count)
            .arg(QLatin1String(Unit))
            .arg(Count == 1 ? QString() : QStringLiteral("s"));
    };
    // Seconds by fives, rounded up, so that the count goes down in steps.
    const long long fives = std::max(5LL, (seconds + 4) / 5 * 5);
    if (fives < Minute)
        return about(fives, "second");
    if (seconds < 90 * Minute)
        return about(std::max(1LL, (seconds + Minute / 2) / Minute), "minute");
    return about((seconds + Hour / 2) / Hour, "hour");
}

TProgressTexts LoadingTexts(const std::string &FileName)
{
    return {QStringLiteral("Loading"), QStringLiteral("Loading ") + NameOf(FileName),
            QStringLiteral("File"), QStringLiteral("read"), QStringLiteral("Bytes read")};
}

TProgressDialog::TProgressDialog(const TProgressTexts &Texts, std::uint64_t Size, QWidget *Parent,
                                 TClock Clock)
    : QDialog(Parent), size_(Size), counted_(Texts.Counted), cancellable_(Texts.Cancellable),
      clock_(std::move(Clock)), timeLeft_(Size)
{
    // A title and a close button, no minimize or maximize: it stands only as long as the work.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(Texts.Title);
    setWindowModality(Qt::ApplicationModal);

    auto *task = new QLabel(this);
    task->setObjectName(QStringLiteral("task"));
    task->setTextFormat(Qt::PlainText);
    task->setText(task->fontMetrics().elidedText(Texts.Task, Qt::ElideMiddle, NameWidth(task)));
    task->setAccessibleName(Texts.TaskName);
    task->setAccessibleDescription(Texts.Task);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress"));
    bar_->setAccessibleName(QStringLiteral("Progress"));
    bar_->setTextVisible(false);
    // A size of 0 may be a file that reports none: the bar then only shows that work goes on.
    bar_->setRange(0, Size > 0 ? 1000 : 0);

    bytesDone_ = new QLabel(this);
    bytesDone_->setObjectName(QStringLiteral("bytesDone"));
    bytesDone_->setAccessibleName(Texts.CountedName);

    timeLeftLabel_ = new QLabel(this);
    timeLeftLabel_->setObjectName(QStringLiteral("timeLeft"));
    timeLeftLabel_->setAccessibleName(QStringLiteral("Time left"));
    timeLeftLabel_->setText(TimeLeftText(std::chrono::hours(99)));
    // Its line is there from the start, as tall as any time it shows, so that the window keeps
    // its size as the time comes and goes.
    QSizePolicy keepsItsPlace = timeLeftLabel_->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    timeLeftLabel_->setSizePolicy(keepsItsPlace);
    timeLeftLabel_->hide();

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAccessibleName(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { AskToCancel(); });
    // Work that cannot stop offers no Cancel, and Esc and the close button do nothing.
    cancel_->setVisible(Texts.Cancellable);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(task);
    layout->addWidget(bar_);
    layout->addWidget(bytesDone_);
    layout->addWidget(timeLeftLabel_);
    layout->addLayout(buttons);
    // Of a size of its own, which the window manager then offers no way to change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    task->setMinimumWidth(NameWidth(task));
    ShowBytes(0);
}

QString TProgressDialog::BytesText(std::uint64_t Bytes, std::uint64_t Size, const QString &Counted)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString bytes = QStringLiteral(" bytes ") + Counted;
    if (Size == 0)
        return english.toString(qulonglong(Bytes)) + bytes;
    return english.toString(qulonglong(Bytes)) + QStringLiteral(" of ") +
           english.toString(qulonglong(Size)) + bytes;
}

void TProgressDialog::SetBytesDone(std::uint64_t Bytes)
{
    ShowBytes(Bytes);
    const TSteadyTime now = clock_();
    timeLeft_.Sample(now, Bytes);
    ShowTimeLeft(now);
}

void TProgressDialog::ShowBytes(std::uint64_t Bytes)
{
    bytesDone_->setText(BytesText(Bytes, size_, counted_));
    if (size_ > 0)
        bar_->setValue(int(std::min<std::uint64_t>(Bytes, size_) * 1000 / size_));
}

// A time that can no longer be told goes at once; a new one replaces the one shown only once that
// has stood a while.
void TProgressDialog::ShowTimeLeft(TSteadyTime Now)
{
    const std::optional<std::chrono::seconds> left = timeLeft_.Left();
    if (!left) {
        timeLeftLabel_->hide();
        return;
    }
    if (!timeLeftLabel_->isHidden() && Now - timeLeftShown_ < TimeLeftShownFor)
        return;
    timeLeftLabel_->setText(TimeLeftText(*left));
    timeLeftLabel_->show();
    timeLeftShown_ = Now;
}

void TProgressDialog::reject()
{
    AskToCancel();
}

void TProgressDialog::closeEvent(QCloseEvent *Event)
{
    Event->ignore();
    AskToCancel();
}

void TProgressDialog::AskToCancel()
{
    if (cancelAsked_ || !cancellable_)
        return;
    cancelAsked_ = true;
    cancel_->setEnabled(false);
    if (OnCancel)
        OnCancel();
}

void WaitWithProgress(const TWaitedWork &Work, const TProgressTexts &Texts, QWidget *Window,
                      TInputBlocker &Blocker, std::chrono::milliseconds Delay)
{
    {
        QEventLoop beforeWindow;
        QTimer::singleShot(Delay, &beforeWindow, &QEventLoop::quit);
        Work.Wait(beforeWindow);
    }
    if (Work.Done())
        return;
    TProgressDialog dialog(Texts, Work.Size(), Window);
    dialog.OnCancel = Work.Cancel;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &dialog,
                     [&] { dialog.SetBytesDone(Work.BytesDone()); });
    dialog.SetBytesDone(Work.BytesDone());
    ticker.start(std::chrono::milliseconds(100));
    Blocker.Allow(&dialog);
    PlaceDialog(&dialog, Window);
    dialog.show();
    QEventLoop withWindow;
    Work.Wait(withWindow);
}

bool WaitForSlices(const std::function<std::uint64_t()> &Slice, std::uint64_t Size,
                   const TProgressTexts &Texts, QWidget *Window, TInputBlocker &Blocker,
                   std::chrono::milliseconds Delay)
{
    std::uint64_t left = Size;
    bool cancelled = false;
    QEventLoop *waiting = nullptr;
    const auto wait = [&](QEventLoop &Loop) {
        if (left == 0 || cancelled)
            return;
        // A slice each time the events are through.
        QTimer slices;
        QObject::connect(&slices, &QTimer::timeout, [&] {
            left = Slice();
            if (left == 0)
                Loop.quit();
        });
        slices.start(0);
        waiting = &Loop;
        Loop.exec();
        waiting = nullptr;
    };
    const TWaitedWork work{wait, [&] { return left == 0; },
                           [&] {
                               cancelled = true;
                               if (waiting)
                                   waiting->quit();
                           },
                           [Size] { return Size; }, [&] { return Size - std::min(left, Size); }};
    WaitWithProgress(work, Texts, Window, Blocker, Delay);
    return !cancelled;
}
