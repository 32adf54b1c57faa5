// core/: the text and its bytes, with no widget.
#pragma once

#include "PieceTable.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string_view>

// How far the making of a paste's bytes has got, as a fraction of the work, for another thread
// to show; and that thread's request to stop.
struct TPasteProgress
{
    std::atomic<double> Done{0};
    std::atomic<bool> Cancelled{false};
};

// The bytes a text box takes from a paste: UTF-8 with each line break CR LF, whatever breaks the
// text came with (CR, LF, CR LF, U+2028, U+2029), as BoxBytes makes them. From UTF-8 as another
// program offers it, taken as it is, or where it is not valid UTF-8 as QString::fromUtf8 reads
// it; or from characters. A big text is made in pieces, each on a thread of its own (Threads of
// them at most; 0: as many as help). With Progress, it says how far it has got and stops with
// EAbort at the next megabyte once cancelled. Throws std::bad_alloc.
TTypedBlock PastedBytes(const QByteArray &Utf8, TPasteProgress *Progress = nullptr,
                        unsigned Threads = 0);
TTypedBlock PastedBytes(const QString &Characters, TPasteProgress *Progress = nullptr,
                        unsigned Threads = 0);

// The fewest bytes a paste of UTF-8 can make in a box: each byte stays or grows (a break alone
// becomes CR LF, a byte that is not UTF-8 a replacement character) but for U+2028 and U+2029,
// three bytes that become CR LF. Of Utf8, one less than its bytes for each that may start one of
// them; of Count bytes not seen yet, two for every three.
std::uint64_t FewestPastedBytes(std::string_view Utf8);
std::uint64_t FewestPastedBytes(std::uint64_t Count);
