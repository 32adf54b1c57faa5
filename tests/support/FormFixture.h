#pragma once

#include "Unit1.h"
#include "components/Application.h"
#include "textbox/TextView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Failed comparisons show texts, not byte dumps.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

// A fresh, shown and active Form1 for each test.
class FormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Application->CreateForm(Form1);
        Form1->Window()->show();
        Form1->Window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Window()));
    }

    void TearDown() override
    {
        delete Form1;
        Form1 = nullptr;
        QTest::qWait(0);
    }

    QWidget *Window() const { return Form1->Window(); }
    TTextView *Memo() const { return Window()->findChild<TTextView *>("Memo1"); }
    QPushButton *Button(const char *name) const { return Window()->findChild<QPushButton *>(name); }
};

// Runs Check on the next modal widget to open, from a timer, so that a test can then call the
// code that opens it and blocks. Check must close the modal widget.
inline void WhenModalOpens(const std::function<void(QWidget *)> &Check, int TimeoutMs = 5000)
{
    auto *timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(10);
    // A modal widget open now, such as the dialog whose answer leads to the next one, is not it.
    QPointer<QWidget> already = QApplication::activeModalWidget();
    QObject::connect(timer, &QTimer::timeout, [timer, started, Check, TimeoutMs, already] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && modal != already) {
            timer->stop();
            timer->deleteLater();
            Check(modal);
        } else if (started->elapsed() > TimeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window opened";
        }
    });
    timer->start();
}
