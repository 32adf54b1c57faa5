// A big file is read ahead on a thread of its own, which checks each block as UTF-8 while the
// blocks before it are taken: the text and its encoding stay those of the whole bytes at once,
// wherever a sequence, good or bad, falls against a block's edge.

#include "core/BoxText.h"
#include "core/TextFile.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Lines of 80 bytes: 26 Chinese characters, a full stop and an LF. A block's edge falls on the
// start of a line, so the eleven bytes from five before it replace whole characters.
std::string Utf8Lines(std::size_t size)
{
    std::string line;
    for (int i = 0; i < 26; ++i)
        line += "\xe6\x96\x87"; // 文
    line += ".\n";
    std::string text;
    text.reserve(size + line.size());
    while (text.size() < size)
        text += line;
    return text;
}

} // namespace

TEST(ReadAheadUtf8, SequencesAcrossABlocksEdgeGiveTheTextOfTheWhole)
{
    const struct
    {
        const char *window; // eleven bytes, the block's edge before the sixth
        TTextEncoding encoding;
    } cases[] = {
        {"xxxx\xe6\x96\x87xxxx", TTextEncoding::Utf8},    // one byte, then two
        {"xxx\xe6\x96\x87xxxxx", TTextEncoding::Utf8},    // two, then one
        {"xxxxx\xe6\x96\x87xxx", TTextEncoding::Utf8},    // at the edge
        {"xx\xf0\x9f\x98\x80xxxxx", TTextEncoding::Utf8}, // three of four, then one
        {"xxx\xe6\x96"
         "Axxxxx",
         TTextEncoding::CodePage950},                            // cut off by ASCII
        {"xxxxx\x96\x87xxxx", TTextEncoding::CodePage950},       // continuing nothing
        {"xx\xf0\x9f\x98xxxxxx", TTextEncoding::CodePage950},    // three of four only
        {"xxxx\xe6\x96\x87\x87xxx", TTextEncoding::CodePage950}, // one continuation too many
        {"xxxxxxxx\xffxx", TTextEncoding::CodePage950},          // no UTF-8 byte at all
    };
    char name[] = "/tmp/read_ahead_utf8_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);
    const std::string lines = Utf8Lines(9 << 20);
    const std::size_t edge = 20 * TBoxTextBuilder::BlockSize;
    ASSERT_EQ(edge % 80, 0u);
    for (const auto &c : cases) {
        const std::string window(c.window);
        ASSERT_EQ(window.size(), 11u);
        SCOPED_TRACE(QByteArray::fromStdString(window).toHex().toStdString());
        std::string bytes = lines;
        bytes.replace(edge - 5, window.size(), window);
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        const TBoxText text = ReadBoxText(fd, 1 << 30, bytes.size());
        const TBoxText whole = BoxTextFromBytes(bytes, 1 << 30);
        EXPECT_EQ(whole.Encoding, c.encoding);
        EXPECT_EQ(text.Encoding, whole.Encoding);
        EXPECT_TRUE(text.Bytes.View() == whole.Bytes.View());
    }
    close(fd);
}
