#pragma once

#include <QMessageBox>

#include <string>

// The layer's message box: plain text only (a path is never read as markup), and Ctrl+C copies
// its caption, text and button captions to the clipboard.
class MessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// What Ctrl+C in a message box puts on the clipboard.
QString MessageBoxClipboardText(const QString &Caption, const QString &Text,
                                const QStringList &ButtonCaptions);

// The modal error box, owned by the application: error icon, one OK button. UTF-8 texts.
void ShowErrorBox(const std::string &Caption, const std::string &Text);
