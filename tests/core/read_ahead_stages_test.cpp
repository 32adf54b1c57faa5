// A big file goes through three threads: one reads blocks into a ring, one checks them as UTF-8,
// and the loader takes them. Whatever block a byte falls in, however often the ring has gone
// round and however late the text turns out to be beyond ASCII, the text is that of the whole
// bytes at once; the last blocks read reach the loader, and a read that fails fails the load.

#include "core/BoxText.h"
#include "core/TextFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

constexpr std::size_t Block = TBoxTextBuilder::BlockSize;

// A file of its own, gone from its folder at once.
class TTempFile
{
public:
    TTempFile()
    {
        char name[] = "/tmp/read_ahead_stages_XXXXXX";
        fd_ = mkstemp(name);
        if (fd_ >= 0)
            unlink(name);
    }
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;
    ~TTempFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }

    // Holds Bytes, read from the start next.
    int Holding(const std::string &bytes)
    {
        if (ftruncate(fd_, 0) != 0 ||
            pwrite(fd_, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()) ||
            lseek(fd_, 0, SEEK_SET) != 0)
            return -1;
        return fd_;
    }

private:
    int fd_ = -1;
};

// Lines of 80 bytes of one unit and an LF.
std::string Lines(const std::string &unit, std::size_t size)
{
    std::string line;
    while (line.size() + unit.size() <= 79)
        line += unit;
    line.resize(79, '.');
    line += '\n';
    std::string text;
    text.reserve(size + line.size());
    while (text.size() < size)
        text += line;
    text.resize(size);
    return text;
}

} // namespace

TEST(ReadAheadStages, EveryBlockGivesTheTextOfTheWholeBytes)
{
    const std::string utf8 = "\xe6\x96\x87"; // 文
    const struct
    {
        const char *what;
        std::size_t asciiBlocks; // ASCII lines first, then UTF-8 lines
        std::size_t at;          // where Bytes replace whole characters of the file's own
        const char *bytes;
        TTextEncoding encoding;
    } cases[] = {
        {"UTF-8 throughout", 0, 0, "", TTextEncoding::Utf8},
        {"a sequence cut by the ring's first lap", 0, 6 * Block - 1, "\xe6\x96\x87",
         TTextEncoding::Utf8},
        {"a bad byte in the first block", 0, 100, "\xff", TTextEncoding::CodePage950},
        {"a bad byte after the ring went round", 0, 13 * Block + 7, "\xff",
         TTextEncoding::CodePage950},
        {"a sequence cut off across a late block's edge", 0, 31 * Block - 1, "\xe6\x96x",
         TTextEncoding::CodePage950},
        {"a bad byte in the last block", 0, 39 * Block + 5, "\x80", TTextEncoding::CodePage950},
        {"UTF-8 only after many ASCII blocks", 20, 0, "", TTextEncoding::Utf8},
        {"UTF-8 from a block's edge on, then a bad byte", 20, 25 * Block, "\xc0\xaf",
         TTextEncoding::CodePage950},
        {"a CR LF across a late block's edge", 0, 29 * Block - 1, "\r\nx", TTextEncoding::Utf8},
        {"a lone CR at a late block's edge", 0, 29 * Block - 1, "\rxx", TTextEncoding::Utf8},
    };
    TTempFile file;
    const std::size_t size = 40 * Block - 1040; // whole lines
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes =
            Lines("a", c.asciiBlocks * Block) + Lines(utf8, size - c.asciiBlocks * Block);
        const std::string replaced(c.bytes);
        bytes.replace(c.at, replaced.size(), replaced);
        const int fd = file.Holding(bytes);
        ASSERT_GE(fd, 0);
        const TBoxText text = ReadBoxText(fd, 1 << 30, bytes.size());
        const TBoxText whole = BoxTextFromBytes(bytes, 1 << 30);
        EXPECT_EQ(whole.Encoding, c.encoding);
        EXPECT_EQ(text.Encoding, whole.Encoding);
        EXPECT_EQ(text.Bytes.Size(), whole.Bytes.Size());
        EXPECT_TRUE(text.Bytes.View() == whole.Bytes.View());
    }
}

TEST(ReadAheadStages, AReadThatFailsLateFailsTheLoad)
{
    TTempFile file;
    const std::string bytes = Lines("\xe6\x96\x87", 40 * Block);
    for (const std::size_t failAt : {2 * Block, 9 * Block, 39 * Block}) {
        SCOPED_TRACE(failAt);
        const int fd = file.Holding(bytes);
        ASSERT_GE(fd, 0);
        TReadProgress progress;
        std::size_t lastBefore = 0;
        progress.BeforeRead = [&](std::uint64_t read) {
            lastBefore = read;
            if (read >= failAt)
                throw std::runtime_error("read failed");
        };
        EXPECT_THROW(ReadBoxText(fd, 1 << 30, bytes.size(), &progress), std::runtime_error);
        EXPECT_EQ(lastBefore, failAt);
    }
}
