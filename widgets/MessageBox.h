// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include <QMessageBox>

#include <string>

class QTextEdit;

// The layer's message box: plain text only (a path is never read as markup), and Ctrl+C copies
// its caption, text and button captions to the clipboard. It keeps within its monitor: the text
// wraps, anywhere when a word is longer than a line, and scrolls when it is taller than the
// monitor leaves room for, so its buttons are always on the screen.
class TMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    // Puts the text into a view that fits the monitor; done again as the box is shown.
    void FitToScreen();
    // The widget that shows the text, once fitted.
    QTextEdit *TextView() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

private:
    QTextEdit *view_ = nullptr;
};

// What Ctrl+C in a message box puts on the clipboard.
QString MessageBoxClipboardText(const QString &Caption, const QString &Text,
                                const QStringList &ButtonCaptions);

// The modal error box, owned by the application: error icon, one OK button, centred on the
// monitor that shows the main window and tied to that window, as a dialog of it is, so that the
// desktop keeps it over the window and with it. UTF-8 texts.
void ShowErrorBox(const std::string &Caption, const std::string &Text);
