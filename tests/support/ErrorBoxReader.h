#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

// Reads and closes every error box that opens while it lives, as a user who reads it and
// presses OK, looking every 10 ms: Shown() is the last one's text, empty while none opened.
class TErrorBoxReader
{
public:
    TErrorBoxReader()
    {
        timer_.callOnTimeout([this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown_ = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start(10);
    }
    TErrorBoxReader(const TErrorBoxReader &) = delete;
    TErrorBoxReader &operator=(const TErrorBoxReader &) = delete;

    const QString &Shown() const { return shown_; }

private:
    QTimer timer_;
    QString shown_;
};
