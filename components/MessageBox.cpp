/*
 * Shows message boxes and turns a copy key press into clipboard text: the caption, text and button
 * captions, read when the key is pressed, go between dashed rules, while other keys pass on to
 * Qt's own handling.
 */
#include "MessageBox.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

void MessageBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QStringList captions;
        for (QAbstractButton *button : buttons())
            captions << button->text();
        QGuiApplication::clipboard()->setText(
            MessageBoxClipboardText(windowTitle(), text(), captions));
        return;
    }
    QMessageBox::keyPressEvent(event);
}

QString MessageBoxClipboardText(const QString &Caption, const QString &Text,
                                const QStringList &ButtonCaptions)
{
    const QString rule = QStringLiteral("---------------------------\n");
    QStringList plain;
    // Taken by value because remove() edits in place: "&Yes" is listed as "Yes" and the caller's
    // list stays unchanged.
    for (QString caption : ButtonCaptions)
        plain << caption.remove(QLatin1Char('&'));
    return rule + Caption + QLatin1Char('\n') + rule + Text + QLatin1Char('\n') + rule +
           plain.join(QStringLiteral("   ")) + QLatin1Char('\n') + rule;
}

void ShowErrorBox(const std::string &Caption, const std::string &Text)
{
    MessageBox box(QMessageBox::Critical, QString::fromStdString(Caption),
                   QString::fromStdString(Text), QMessageBox::Ok);
    // Qt's default guesses the format and could render a text containing tags as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
