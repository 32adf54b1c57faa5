#pragma once

#include "Control.h"
#include "Font.h"

#include <string>

class TMemo;

// The lines of a text box, read or replaced as a whole.
class TStrings
{
public:
    explicit TStrings(TMemo &Memo) : memo_(Memo) {}

    // Replaces the box's text with the file's, or throws and leaves the box as it was.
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

    // The layer's own: replaces the whole text with these bytes (line breaks CR LF).
    void SetTextBytes(const std::string &Bytes);

private:
    TStrings lines_;
    TFont font_;
};
