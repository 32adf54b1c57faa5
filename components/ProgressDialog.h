#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// The window a long load shows, modal: the file's name, the bytes read so far, and Cancel.
// Cancel, Esc and the window's close button only ask for the load to stop (OnCancel); the
// window goes when the load has ended, whichever way, and not before.
class TProgressDialog : public QDialog
{
    Q_OBJECT

public:
    // FileName is the path as given, bytes; Size the file's, 0 when it is not known.
    TProgressDialog(const std::string &FileName, std::uint64_t Size, QWidget *Parent);

    std::function<void()> OnCancel;

    void SetBytesRead(std::uint64_t Bytes);
    bool CancelAsked() const { return cancelAsked_; }

    // The English text of the bytes read so far.
    static QString BytesReadText(std::uint64_t Bytes, std::uint64_t Size);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void AskToCancel();

    std::uint64_t size_;
    QLabel *bytesRead_;
    QProgressBar *bar_;
    QPushButton *cancel_;
    bool cancelAsked_ = false;
};
