// core/: the text and its bytes, with no widget.
#pragma once

#include <exception>
#include <string>

// An error with a message for the user. Handlers let it travel to the application's error report.
class Exception : public std::exception
{
public:
    explicit Exception(std::string Message) : message_(std::move(Message)) {}
    const std::string &Message() const { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Ends a handler without a message.
class EAbort : public Exception
{
public:
    EAbort() : Exception("Operation aborted") {}
};

// A file could not be opened; the message carries the path as given.
class EFOpenError : public Exception
{
public:
    explicit EFOpenError(const std::string &FileName) : Exception("Cannot open file " + FileName) {}
};

class EOutOfMemory : public Exception
{
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// A text box refused a text longer than it takes.
class EMemoCapacityError : public Exception
{
public:
    EMemoCapacityError() : Exception("Text exceeds memo capacity") {}
};

// Layout data that names something the form does not have, or cannot be read.
class ELayoutError : public Exception
{
public:
    using Exception::Exception;
    // "layout data, line Line: What"
    ELayoutError(int Line, const std::string &What)
        : Exception("layout data, line " + std::to_string(Line) + ": " + What)
    {
    }
};

// The error report's text: a full stop is added when the last byte sorts after ".".
std::string MessageForReport(const std::string &Message);
