// Line breaks normalised as the bytes stream in, block by block, give the bytes of the scan of
// the whole text: in code page 950 too, wherever the lead bytes before a CR or an LF fall
// against the sixteen-byte steps of the stream and the edges of its blocks.

#include "core/BoxText.h"
#include "core/LineBreaks.h"
#include "core/TextFile.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Text through a stream in blocks of the given sizes, the last one repeated. The bytes past
// each block are line breaks, which the stream must not take for the text's.
std::string Streamed(std::string_view text, TLineBreakScan scan,
                     const std::vector<std::size_t> &blocks)
{
    TLineBreakStream stream(scan, false);
    std::string result;
    for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
        const std::size_t size = std::min(text.size() - at, blocks[std::min(i, blocks.size() - 1)]);
        std::string in(text.substr(at, size));
        in.append(TLineBreakStream::Slack, '\n');
        std::vector<char> out(2 * size + TLineBreakStream::Slack);
        std::size_t stop = 0;
        char *end = stream.Put(in.data(), size, out.data(), stop);
        EXPECT_EQ(stop, size);
        result.append(out.data(), std::size_t(end - out.data()));
        at += size;
    }
    char last[2];
    result.append(last, std::size_t(stream.Finish(last) - last));
    return result;
}

const std::vector<std::vector<std::size_t>> Blockings = {
    {1 << 20}, {16}, {17}, {1}, {5, 11}, {33}, {15, 1, 16},
};

void ExpectAsWholeScan(const std::string &text, TLineBreakScan scan)
{
    const std::string whole = NormalizeLineBreaks(text, scan);
    for (const std::vector<std::size_t> &blocks : Blockings)
        ASSERT_EQ(Streamed(text, scan, blocks), whole)
            << "in blocks of " << blocks[0] << ": "
            << QByteArray::fromStdString(text).toHex().toStdString();
    if (scan == TLineBreakScan::DoubleByte)
        return;
    // A stream that stops at the first byte beyond ASCII gives the text of the bytes before it.
    const std::size_t ascii =
        std::size_t(std::find_if(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }) -
                    text.begin());
    std::string in = text + std::string(TLineBreakStream::Slack, '\n');
    std::vector<char> out(2 * text.size() + TLineBreakStream::Slack);
    TLineBreakStream stream(scan, true);
    std::size_t stop = 0;
    char *end = stream.Put(in.data(), text.size(), out.data(), stop);
    if (stop == text.size())
        end = stream.Finish(end);
    EXPECT_EQ(stop, ascii);
    EXPECT_EQ(std::string(out.data(), end), NormalizeLineBreaks(text.substr(0, ascii), scan))
        << QByteArray::fromStdString(text).toHex().toStdString();
}

} // namespace

// A run of lead bytes, odd or even, long or short, right before each kind of break, at every
// place among plain ASCII: an odd run takes the CR or LF after it as its last character's
// second byte.
TEST(LineBreakStream, LeadRunsBeforeBreaksAnywhereAgreeWithTheWholeScan)
{
    for (const char *lineBreak : {"\n", "\r", "\r\n", "\n\r"}) {
        for (std::size_t run = 0; run <= 35; ++run) {
            for (std::size_t at = 0; at <= 40; ++at) {
                SCOPED_TRACE(testing::Message() << "run " << run << " at " << at);
                const std::string text = std::string(at, 'a') + std::string(run, '\xa4') +
                                         lineBreak + "\xa4\x40" + std::string(20, 'b') + "\n";
                ExpectAsWholeScan(text, TLineBreakScan::DoubleByte);
            }
        }
    }
}

// Random texts of breaks, other control bytes, lead bytes, the bytes just outside them and
// ASCII, in both scans.
TEST(LineBreakStream, RandomTextsAgreeWithTheWholeScan)
{
    const char alphabet[] = {'a',    '\r',   '\n',   '\xa4', '\t',   '\x0b', '\x0e',
                             '\x7f', '\x40', '\x80', '\x81', '\xfe', '\xff'};
    std::mt19937 random(950);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 120, 'a');
        // Some texts mostly ASCII, the rest anything.
        const std::size_t letters = round % 2 ? std::size(alphabet) : 4;
        for (char &c : text)
            c = alphabet[random() % (random() % 8 == 0 ? std::size(alphabet) : letters)];
        for (auto scan : {TLineBreakScan::DoubleByte, TLineBreakScan::SingleByte})
            ExpectAsWholeScan(text, scan);
        // And as plain ASCII, which a stream that stops beyond ASCII takes whole.
        std::replace_if(
            text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }, 'b');
        ExpectAsWholeScan(text, TLineBreakScan::SingleByte);
    }
}

// A file of ASCII lines in code page 950, read in the loader's own blocks, with a lead byte
// taking an LF, a pair before one, or a lone lead before CR LF at each place across the edges of
// the blocks and of the stream's last sixteen bytes: the text of the whole bytes at once.
TEST(LineBreakStream, BigFileWithLeadBytesAtTheBlockEdgesGivesTheTextOfTheWhole)
{
    char name[] = "/tmp/line_break_stream_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);
    std::string lines = "\xa4\x40 code page 950 from the first line\n";
    while (lines.size() < 3 * TBoxTextBuilder::BlockSize)
        lines += "a line of plain ASCII words, seventy-nine bytes long, as most of a file is.\n";
    for (const std::string pattern : {"\xa4\n", "\xa4\xa4\n", "\xa4\r\n", "\xa4\xa4\xa4\r"}) {
        for (const std::size_t back : {1, 2, 3, 4, 16, 17, 18, 33}) {
            std::string bytes = lines;
            for (std::size_t edge = 1; edge <= 2; ++edge)
                bytes.replace(edge * TBoxTextBuilder::BlockSize - back, pattern.size(), pattern);
            ASSERT_EQ(ftruncate(fd, 0), 0);
            ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
            ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
            const TBoxText text = ReadBoxText(fd, 1 << 30, bytes.size());
            const TBoxText whole = BoxTextFromBytes(bytes, 1 << 30);
            EXPECT_EQ(text.Encoding, TTextEncoding::CodePage950);
            EXPECT_TRUE(text.Bytes.View() == whole.Bytes.View())
                << QByteArray::fromStdString(pattern).toHex().toStdString() << " " << back
                << " bytes before the edges";
        }
    }
    close(fd);
}
