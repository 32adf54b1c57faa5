// core/: the text and its bytes, with no widget.
#pragma once

#include "BoxText.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Reading a text file for a text box, on any thread. No widget here: the box gets the result in one
// step.

// What a load in progress shares with the thread that waits for it.
struct TReadProgress
{
    // Once the file is open; 0 for a file that reports no size.
    std::atomic<std::uint64_t> FileSize = 0;
    // Of the file, in the current pass over it.
    std::atomic<std::uint64_t> BytesRead = 0;
    // Set by the waiting thread; the reader stops before its next read.
    std::atomic<bool> Cancelled = false;
    // Called by the reader before each read with the bytes read so far: lets a test hold a
    // load where it likes.
    std::function<void(std::uint64_t)> BeforeRead;
};

// Reads Fd from where it stands to its end or to its first NUL byte, whichever comes first, and
// builds the box text of those bytes; the bytes after a NUL are never read. SizeHint only sizes
// the text: a file may report 0 and hold more, or grow while it is read. Throws
// EMemoCapacityError once the text is longer than Capacity, having read no more than Capacity
// + 4 bytes (a byte-order mark and one more), std::system_error when a read fails, and EAbort
// when Progress is cancelled.
TBoxText ReadBoxText(int Fd, std::size_t Capacity, std::size_t SizeHint,
                     TReadProgress *Progress = nullptr);

// Loads a regular file for a box that takes at most Capacity bytes. While the file is read, other
// programs may read it but none may open it for writing; a file already open for writing is
// refused. A file larger than the box takes is first only scanned for a NUL that would end its
// text early, its bytes not kept. Throws EFOpenError (missing, not a regular file, no access,
// open for writing, a read that fails), EMemoCapacityError or EAbort; the file is closed either
// way.
TBoxText ReadTextFile(const std::string &FileName, std::size_t Capacity,
                      TReadProgress *Progress = nullptr);

// Lets the process take read leases safely: installs the handler for the signal a lease's break
// sends. Called once at start-up, before any thread starts; without it files are read without a
// lease.
void InstallLeaseBreakHandler();
