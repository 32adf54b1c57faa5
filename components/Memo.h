// components/: the component layer the program names.
#pragma once

#include "Control.h"
#include "widgets/Font.h"

#include <cstddef>
#include <string>

class TMemo;
struct TBoxText;

// The lines of a text box, read or replaced as a whole.
class TStrings
{
public:
    explicit TStrings(TMemo &Memo) : memo_(Memo) {}

    // Replaces the box's text with the file's, line breaks normalised, up to its first NUL; or
    // throws and leaves the box as it was.
    void LoadFromFile(const std::string &FileName);

private:
    TMemo &memo_;
};

// A multi-line text box: wraps at its width, shows no scroll bars, passes Tab on to the next
// control, hides its selection while it has no focus. Its view is a TTextView.
class TMemo : public TControl
{
public:
    explicit TMemo(TComponent *Owner);
    ~TMemo() override;

    TStrings *const Lines;
    TFont *const Font;

    // The longest text the box takes, in bytes, line breaks normalised: the most the system's own
    // multi-line edit control took. The view keeps the loaded bytes as they are and lays out only
    // what it shows, so the limit is one of memory, not of time.
    static constexpr std::size_t MaxCapacity = 2147483646; // 2 GiB - 2
    std::size_t Capacity() const { return capacity_; }
    // Lets a test try a text over the limit without gigabytes of file: loads, typing and pastes.
    void SetCapacity(std::size_t Value);

    // The layer's own: replaces the whole text in one step.
    void SetText(TBoxText Text);

private:
    TStrings lines_;
    TFont font_;
    std::size_t capacity_ = MaxCapacity;
};
