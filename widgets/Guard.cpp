// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "Guard.h"

#include "MessageBox.h"
#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QWidget>

#include <new>

namespace {

std::string &Caption()
{
    static std::string caption;
    return caption;
}

std::string CurrentExceptionMessage(bool &Silent)
{
    Silent = false;
    try {
        throw;
    } catch (const EAbort &) {
        Silent = true;
    } catch (const Exception &error) {
        return error.Message();
    } catch (const std::bad_alloc &) {
        return EOutOfMemory().Message();
    } catch (const std::exception &error) {
        return error.what();
    } catch (...) {
    }
    return "Unknown error";
}

void ShowReport(const std::string &Message)
{
    ShowErrorBox(Caption(), MessageForReport(Message));
}

} // namespace

void SetErrorReportCaption(const std::string &Value)
{
    Caption() = Value;
}

void ReportException() noexcept
{
    try {
        if (QWidget *grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        bool silent;
        std::string message = CurrentExceptionMessage(silent);
        if (!silent)
            ShowReport(message);
    } catch (...) {
        // Nothing more can be shown; the loop goes on.
    }
}

void ReportExceptionLater() noexcept
{
    try {
        bool silent;
        std::string message = CurrentExceptionMessage(silent);
        if (!silent)
            QMetaObject::invokeMethod(
                qApp, [message] { CallGuarded([&] { ShowReport(message); }); },
                Qt::QueuedConnection);
    } catch (...) {
        // Nothing more can be shown; the loop goes on.
    }
}
