#pragma once

#include "Control.h"
#include "Font.h"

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
// control, hides its selection while it has no focus.
class TMemo : public TControl
{
public:
    explicit TMemo(TComponent *Owner);
    ~TMemo() override;

    TStrings *const Lines;
    TFont *const Font;

    // The longest text the box takes, in bytes, line breaks normalised. Qt's text edit, which
    // shows the text, takes about 65 ms and 7 MB of memory per MB of text, and 3 us and 110
    // bytes per line, all of it with the window frozen: at this size a file of ordinary lines
    // loads in about 2 s, and one of nothing but line breaks, the worst, in about 45 s.
    static constexpr std::size_t Capacity = 32 * 1024 * 1024;

    // The layer's own: replaces the whole text in one step.
    void SetText(const TBoxText &Text);

private:
    TStrings lines_;
    TFont font_;
};
