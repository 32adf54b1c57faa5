// The floor for the start-up benchmark: the main form's window built directly with Qt Widgets,
// with nothing of the program around it: no component layer, no layout data, no resources.

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle("Form1");
    window.move(264, 162);
    window.resize(259, 165);

    auto *memo = new QPlainTextEdit(&window);
    memo->setGeometry(16, 8, 185, 89);
    // The program's captions, so that both pay for the same fonts.
    auto *open = new QPushButton(QString::fromUtf8("開啟檔案(&O)"), &window);
    open->setGeometry(24, 104, 75, 25);
    auto *colour = new QPushButton(QString::fromUtf8("文字顏色(&C)"), &window);
    colour->setGeometry(120, 104, 75, 25);

    window.show();
    return app.exec();
}
