// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "ProgressDialog.h"

#include "core/FileNames.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Wide enough for most names; a longer one loses its middle.
constexpr int NameWidth = 360;

// The file's name as the open dialog shows it: UTF-8 when it is, else code page 950.
QString NameOf(const std::string &fileName)
{
    return DisplayName(BaseName(fileName));
}

} // namespace

TProgressTexts LoadingTexts(const std::string &FileName)
{
    return {QStringLiteral("Loading"), QStringLiteral("Loading ") + NameOf(FileName),
            QStringLiteral("File"), QStringLiteral("read"), QStringLiteral("Bytes read")};
}

TProgressDialog::TProgressDialog(const TProgressTexts &Texts, std::uint64_t Size, QWidget *Parent)
    : QDialog(Parent), size_(Size), counted_(Texts.Counted), cancellable_(Texts.Cancellable)
{
    // A title and a close button, no minimize or maximize: it stands only as long as the work.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(Texts.Title);
    setWindowModality(Qt::ApplicationModal);

    auto *task = new QLabel(this);
    task->setObjectName(QStringLiteral("task"));
    task->setTextFormat(Qt::PlainText);
    task->setText(task->fontMetrics().elidedText(Texts.Task, Qt::ElideMiddle, NameWidth));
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
    layout->addLayout(buttons);
    // Of a size of its own, which the window manager then offers no way to change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    task->setMinimumWidth(NameWidth);
    SetBytesDone(0);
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
    bytesDone_->setText(BytesText(Bytes, size_, counted_));
    if (size_ > 0)
        bar_->setValue(int(std::min<std::uint64_t>(Bytes, size_) * 1000 / size_));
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
