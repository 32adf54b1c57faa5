// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// What a progress window says: its title, the work it stands for, and what it counts.
struct TProgressTexts
{
    QString Title;
    QString Task;     // e.g. "Loading notes.txt"
    QString TaskName; // the accessible name of the task's line
    QString Counted;  // what the bytes counted are: "N of M bytes read"
    QString CountedName;
    bool Cancellable = true;
};

// The texts of a load's window. FileName is the path as given, bytes.
TProgressTexts LoadingTexts(const std::string &FileName);

// The window a long piece of work shows, modal: what is done, the bytes done so far, and
// Cancel where the work can be cancelled. Cancel, Esc and the window's close button only ask
// for the work to stop (OnCancel); the window goes when the work has ended, whichever way, and
// not before.
class TProgressDialog : public QDialog
{
    Q_OBJECT

public:
    // Size: the bytes of the whole work, 0 when it is not known.
    TProgressDialog(const TProgressTexts &Texts, std::uint64_t Size, QWidget *Parent);

    std::function<void()> OnCancel;

    void SetBytesDone(std::uint64_t Bytes);
    bool CancelAsked() const { return cancelAsked_; }

    // The English text of the bytes done so far: "1,234 of 5,678 bytes read".
    static QString BytesText(std::uint64_t Bytes, std::uint64_t Size, const QString &Counted);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void AskToCancel();

    std::uint64_t size_;
    QString counted_;
    bool cancellable_;
    QLabel *bytesDone_;
    QProgressBar *bar_;
    QPushButton *cancel_;
    bool cancelAsked_ = false;
};
