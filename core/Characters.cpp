// core/: the text and its bytes, with no widget.
#include "Characters.h"

#include "CodePage.h"

#include <QString>

#include <memory>

// Turns the converter's answers into lookup tables: single bytes are all decoded here, while pairs
// wait for BuildRow, one lead byte at a time.
TCodePage950Table::TCodePage950Table()
{
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QString decoded = DecodeCodePage950(std::string_view(&byte, 1));
        single_[std::size_t(b)] = decoded.size() == 1 ? decoded[0].unicode() : u'\uFFFD';
    }
}

void TCodePage950Table::BuildRow(unsigned char Lead)
{
    for (int t = 0x40; t <= 0xFE; ++t) {
        const char bytes[2] = {char(Lead), char(t)};
        const QString decoded = DecodeCodePage950(std::string_view(bytes, 2));
        if (decoded.size() == 1 && decoded[0] != QChar::ReplacementCharacter)
            pairs_[Lead][std::size_t(t)] = decoded[0].unicode();
    }
    built_[Lead] = true;
}

TCodePage950Table &TCodePage950Table::ForThisThread()
{
    // Rows fill without a lock, so a reader holding this table must stay on its thread.
    thread_local const std::unique_ptr<TCodePage950Table> table(new TCodePage950Table);
    return *table;
}
