// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include <string>

// The guard every entry from the toolkit into the layer passes through: an event handler, a
// widget's event, a query the toolkit makes. What it throws never reaches the toolkit; it is
// shown in the standard error box and the event loop goes on.

// The caption of the error box: the application's title, once it is known.
void SetErrorReportCaption(const std::string &Value);

// The standard error report for the exception being handled; call it from a catch block. It
// releases the mouse, drops a silent abort, and shows any other error's message in the error box.
void ReportException() noexcept;
// The same report, shown once the event loop gets back to it: for errors in what the toolkit
// asks in the middle of its own work (clipboard data, a screen reader's query).
void ReportExceptionLater() noexcept;

// Runs an event handler so that nothing it throws reaches the toolkit's event loop.
template <class THandler> void CallGuarded(THandler &&Handler) noexcept
{
    try {
        Handler();
    } catch (...) {
        ReportException();
    }
}

// Answers a query the toolkit makes of the layer (clipboard data, a screen reader's or an input
// method's question): what it throws is reported later, and the toolkit gets Fallback.
template <class TResult, class TQuery>
TResult QueryGuarded(TResult Fallback, TQuery &&Query) noexcept
{
    try {
        return Query();
    } catch (...) {
        ReportExceptionLater();
    }
    return Fallback; // moved: nothing left to throw
}
