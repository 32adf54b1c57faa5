#include "ProgressDialog.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Wide enough for most names; a longer one loses its middle.
constexpr int NameWidth = 360;

QString NameOf(const std::string &fileName)
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(fileName))).fileName();
}

} // namespace

TProgressDialog::TProgressDialog(const std::string &FileName, std::uint64_t Size, QWidget *Parent)
    : QDialog(Parent), size_(Size)
{
    // A title and a close button, no minimize or maximize: it stands only as long as the load.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Loading"));
    setWindowModality(Qt::ApplicationModal);

    auto *name = new QLabel(this);
    name->setObjectName(QStringLiteral("fileName"));
    name->setTextFormat(Qt::PlainText);
    const QString text = QStringLiteral("Loading ") + NameOf(FileName);
    name->setText(name->fontMetrics().elidedText(text, Qt::ElideMiddle, NameWidth));
    name->setAccessibleName(QStringLiteral("File"));
    name->setAccessibleDescription(text);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress"));
    bar_->setAccessibleName(QStringLiteral("Progress"));
    bar_->setTextVisible(false);
    // A size of 0 may be a file that reports none: the bar then only shows that work goes on.
    bar_->setRange(0, Size > 0 ? 1000 : 0);

    bytesRead_ = new QLabel(this);
    bytesRead_->setObjectName(QStringLiteral("bytesRead"));
    bytesRead_->setAccessibleName(QStringLiteral("Bytes read"));

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAccessibleName(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { AskToCancel(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(bar_);
    layout->addWidget(bytesRead_);
    layout->addLayout(buttons);
    // Of a size of its own, which the window manager then offers no way to change.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    name->setMinimumWidth(NameWidth);
    SetBytesRead(0);
}

QString TProgressDialog::BytesReadText(std::uint64_t Bytes, std::uint64_t Size)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    if (Size == 0)
        return english.toString(qulonglong(Bytes)) + QStringLiteral(" bytes read");
    return english.toString(qulonglong(Bytes)) + QStringLiteral(" of ") +
           english.toString(qulonglong(Size)) + QStringLiteral(" bytes read");
}

void TProgressDialog::SetBytesRead(std::uint64_t Bytes)
{
    bytesRead_->setText(BytesReadText(Bytes, size_));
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
    if (cancelAsked_)
        return;
    cancelAsked_ = true;
    cancel_->setEnabled(false);
    if (OnCancel)
        OnCancel();
}
