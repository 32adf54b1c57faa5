// textbox/: the text box behind Memo1.
#pragma once

#include "core/TextFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

// How a load shows itself: how long the window's thread waits for it before it runs its events
// again, after how long its progress window comes up, and a hold a test may put on its reader
// (called on the reading thread before each read, with the bytes read so far).
struct TLoadOptions
{
    // Time enough to read a short file. Its text is then in the box before the window takes the
    // focus back from the open dialog, as with the toolkit's edit, which takes a text at once: a
    // screen reader hears of the new text before it comes to the box, and reads the box as it
    // is then, rather than the new text as news in the box it is in.
    static constexpr std::chrono::milliseconds DefaultQuickLoad{20};
    std::chrono::milliseconds QuickLoad = DefaultQuickLoad;
    // A file longer than this is not waited for so: its read takes longer, and the window
    // answers meanwhile.
    static constexpr std::uint64_t QuickLoadUpTo = 64 * 1024;
    static constexpr std::chrono::milliseconds DefaultProgressDelay{300};
    std::chrono::milliseconds ProgressDelay = DefaultProgressDelay;
    std::function<void(std::uint64_t)> BeforeRead;
};
TLoadOptions &LoadOptions();

// Loads a file as ReadTextFile does, on a thread of its own, and throws what it throws. This
// thread waits for it a moment (QuickLoad), and then keeps every window painted and answering
// the desktop, but lets none take input, as under a modal window; a
// load that lasts longer than the delay shows the modal TProgressDialog over Window, whose Cancel
// abandons the load with EAbort at once: a read stuck in the kernel is not waited for, and what it
// reads is dropped when it returns.
TBoxText LoadTextFile(const std::string &FileName, std::size_t Capacity, QWidget *Window);
