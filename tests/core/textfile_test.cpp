#include "core/Exceptions.h"
#include "core/TextFile.h"
#include "support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

struct BoxTextCase
{
    const char *name;
    std::string bytes;
    std::string text;
    TTextEncoding encoding = TTextEncoding::CodePage950;
};

void PrintTo(const BoxTextCase &c, std::ostream *os)
{
    *os << c.name;
}

class BoxTextTest : public testing::TestWithParam<BoxTextCase>
{
};

TEST_P(BoxTextTest, NormalisesLineBreaksUpToTheFirstNul)
{
    const TBoxText text = BoxTextFromBytes(GetParam().bytes, 1000);
    EXPECT_EQ(text.Bytes.View(), GetParam().text);
    EXPECT_EQ(text.Encoding, GetParam().encoding);
}

const auto Utf8 = TTextEncoding::Utf8;

INSTANTIATE_TEST_SUITE_P(
    Bytes, BoxTextTest,
    testing::Values(
        BoxTextCase{"Empty", "", ""}, BoxTextCase{"CrLfStays", "a\r\nb\r\n", "a\r\nb\r\n"},
        BoxTextCase{"LoneCr", "a\rb\r", "a\r\nb\r\n"},
        BoxTextCase{"LoneLf", "a\nb\n", "a\r\nb\r\n"},
        BoxTextCase{"LfCrIsTwoBreaks", "a\n\rb", "a\r\n\r\nb"},
        BoxTextCase{"CrCrLf", "\r\r\n", "\r\n\r\n"},
        BoxTextCase{"Big5BeforeLf", "\xa4\xe5\n", "\xa4\xe5\r\n"},
        // The byte after a lead byte is never a break, whatever it is.
        BoxTextCase{"LeadByteBeforeCr", "\xa4\rb", "\xa4\rb"},
        BoxTextCase{"LeadByteBeforeLf", "\xa4\nb\n", "\xa4\nb\r\n"},
        BoxTextCase{"SecondByteInLeadRange", "\xa4\xa4\n", "\xa4\xa4\r\n"},
        BoxTextCase{"LeadByteAtTheEnd", "a\n\xa4", "a\r\n\xa4"},
        BoxTextCase{"BytesOutsideTheLeadRange", "\x80\n\xff\n", "\x80\r\n\xff\r\n"},
        BoxTextCase{"StopsAtNul", "a\nb\0c\nd"s, "a\r\nb"},
        BoxTextCase{"CrBeforeNul", "a\r\0\n"s, "a\r\n"},
        BoxTextCase{"LeadByteBeforeNul", "a\xa4\0\n"s, "a\xa4"},
        BoxTextCase{"Utf16StopsAtItsFirstNul", "a\0b\0\n\0"s, "a"},
        // 文 in UTF-8 is E6 96 87: read as code page 950, 87 would lead a character and
        // swallow the LF.
        BoxTextCase{"Utf8BeforeLf", "\xe6\x96\x87\nx", "\xe6\x96\x87\r\nx", Utf8},
        BoxTextCase{"Utf8ByteOrderMarkSkipped",
                    "\xef\xbb\xbf"
                    "ab\n",
                    "ab\r\n", Utf8},
        // Not UTF-8 (the last byte), so the same bytes are code page 950 and 87 takes the LF.
        BoxTextCase{"NotUtf8IsCodePage950", "\xe6\x96\x87\n\xff", "\xe6\x96\x87\n\xff"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(BoxText, CapacityCountsTheNormalisedTextBeforeTheNul)
{
    EXPECT_EQ(BoxTextFromBytes("abcd", 4).Bytes.View(), "abcd");
    EXPECT_THROW(BoxTextFromBytes("abcde", 4), EMemoCapacityError);
    EXPECT_THROW(BoxTextFromBytes("abc\n", 4), EMemoCapacityError); // "abc\r\n" is 5
    EXPECT_EQ(BoxTextFromBytes("abcd\0efgh"s, 4).Bytes.View(), "abcd");
    // A byte-order mark is not part of the text.
    EXPECT_EQ(BoxTextFromBytes("\xef\xbb\xbf\xe6\x96\x87", 3).Bytes.View(), "\xe6\x96\x87");
    EXPECT_THROW(BoxTextFromBytes("\xef\xbb\xbf\xe6\x96\x87", 2), EMemoCapacityError);
}

// A stream that never ends: a writer that keeps sending until the reader hangs up.
class EndlessWriter
{
public:
    EndlessWriter()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            std::abort();
        reader_ = fds[0];
        writer_ = std::thread([fd = fds[1]] {
            const std::string chunk(4096, 'x');
            while (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
            close(fd);
        });
    }
    ~EndlessWriter()
    {
        shutdown(reader_, SHUT_RDWR);
        writer_.join();
        close(reader_);
    }
    int Fd() const { return reader_; }

private:
    int reader_;
    std::thread writer_;
};

TEST(ReadBoxText, AGrowingSourceStopsAtTheLimit)
{
    EndlessWriter source;
    EXPECT_THROW(ReadBoxText(source.Fd(), 1000000, 0), EMemoCapacityError);
}

TEST(ReadBoxText, ReadsPastTheSizeHintAndStopsAtNul)
{
    TTempFolder dir("project1-textfile");
    const std::string bytes(200000, 'x');
    int fd = open(dir.File("big", bytes + "\0tail"s).c_str(), O_RDONLY);
    EXPECT_EQ(ReadBoxText(fd, 1000000, 0).Bytes.View(), bytes); // as from a file whose size reads 0
    close(fd);
    fd = open(dir.Path().c_str(), O_RDONLY);
    EXPECT_THROW(ReadBoxText(fd, 100, 0), std::system_error);
    close(fd);
}

TEST(ReadTextFile, LoadsARegularFile)
{
    TTempFolder dir("project1-textfile");
    EXPECT_EQ(ReadTextFile(dir.File("a %s.txt", "one\ntwo"), 100).Bytes.View(), "one\r\ntwo");
    EXPECT_EQ(ReadTextFile(dir.File("empty.txt", ""), 100).Bytes.View(), "");
}

TEST(ReadTextFile, LoadsAProcFileWhoseSizeReadsZero)
{
    struct stat info;
    ASSERT_EQ(stat("/proc/self/status", &info), 0);
    ASSERT_EQ(info.st_size, 0);
    EXPECT_EQ(ReadTextFile("/proc/self/status", 1 << 20).Bytes.View().rfind("Name:", 0), 0u);
}

TEST(ReadTextFile, OtherReadersAreWelcome)
{
    TTempFolder dir("project1-textfile");
    const std::string path = dir.File("shared.txt", "text");
    int reader = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(ReadTextFile(path, 100).Bytes.View(), "text");
    close(reader);
}

// The message names the path as given, "%s" and all.
void ExpectCannotOpen(const std::string &path)
{
    try {
        ReadTextFile(path, 100);
        ADD_FAILURE() << path << " loaded";
    } catch (const EFOpenError &error) {
        EXPECT_EQ(error.Message(), "Cannot open file " + path);
    }
}

TEST(ReadTextFile, RefusesWhatIsNotARegularFileWithoutBlocking)
{
    TTempFolder dir("project1-textfile");
    ExpectCannotOpen(dir.Path() + "/missing %s.txt");
    ExpectCannotOpen(dir.Path() + "/no folder/a.txt");
    ExpectCannotOpen(dir.Path());
    ExpectCannotOpen("/dev/null");
    const std::string fifo = dir.Path() + "/fifo %n";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ExpectCannotOpen(fifo); // no writer: opening it would block
    const std::string socketPath = dir.Path() + "/socket";
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ExpectCannotOpen(socketPath);
    close(server);
}

TEST(ReadTextFile, RefusesAFileHeldOpenForWriting)
{
    TTempFolder dir("project1-textfile");
    const std::string path = dir.File("written %s.txt", "text");
    int writer = open(path.c_str(), O_WRONLY | O_APPEND);
    ExpectCannotOpen(path);
    close(writer);
    EXPECT_EQ(ReadTextFile(path, 100).Bytes.View(), "text"); // once the writer is gone
}

TEST(ReadTextFile, RefusesATextOverTheCapacity)
{
    TTempFolder dir("project1-textfile");
    EXPECT_EQ(ReadTextFile(dir.File("fits", std::string(100, 'x')), 100).Bytes.Size(), 100u);
    EXPECT_THROW(ReadTextFile(dir.File("over", std::string(101, 'x')), 100), EMemoCapacityError);
    EXPECT_EQ(
        ReadTextFile(dir.File("marked", "\xef\xbb\xbf" + std::string(99, 'x') + "\xc3\xa9"), 101)
            .Bytes.Size(),
        101u);
    // The box takes the text up to the first NUL: a sparse file far over the capacity is empty.
    const std::string sparse = dir.File("sparse", "");
    ASSERT_EQ(truncate(sparse.c_str(), 1 << 30), 0);
    EXPECT_EQ(ReadTextFile(sparse, 100).Bytes.View(), "");
}

// A file longer than the box takes loads when a NUL ends its text soon enough: a NUL right at
// the capacity, after a byte-order mark too, and the text fits; one byte later, it does not.
TEST(ReadTextFile, AFileOverTheCapacityLoadsWhenANulEndsItsTextInTime)
{
    TTempFolder dir("project1-textfile");
    const std::string mark = "\xef\xbb\xbf";
    const struct
    {
        const char *name;
        std::string bytes;
        std::optional<std::size_t> size; // none: refused
    } cases[] = {
        {"NulFirst", "\0"s + std::string(199, 'x'), 0},
        {"NulAtTheCapacity", std::string(100, 'x') + '\0' + std::string(99, 'x'), 100},
        {"NulOneLater", std::string(101, 'x') + '\0' + std::string(98, 'x'), std::nullopt},
        {"MarkThenNulAtTheCapacity", mark + std::string(100, 'x') + '\0' + std::string(96, 'x'),
         100},
        {"MarkThenNulOneLater", mark + std::string(101, 'x') + '\0' + std::string(95, 'x'),
         std::nullopt},
        {"NoNul", std::string(200, 'x'), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name, c.bytes);
        if (c.size) {
            EXPECT_EQ(ReadTextFile(path, 100).Bytes.Size(), *c.size);
        } else {
            EXPECT_THROW(ReadTextFile(path, 100), EMemoCapacityError);
        }
    }
}

// A writer that opens the file while it is read breaks the read lease; the kernel signals the
// reader, which must live on and finish.
TEST(ReadTextFile, SurvivesAWriterOpeningTheFileMeanwhile)
{
    TTempFolder dir("project1-textfile");
    const std::string path = dir.File("busy.txt", std::string(1 << 20, 'x'));
    std::atomic<bool> done = false;
    // Now and then, so that a read also finds the file closed: one that finds it open for
    // writing is refused, as it should be.
    std::thread writer([&] {
        while (!done) {
            int fd = open(path.c_str(), O_WRONLY);
            close(fd);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int loaded = 0;
    for (int i = 0; i < 100; ++i) {
        try {
            loaded += ReadTextFile(path, 8 << 20).Bytes.Size() == 1u << 20;
        } catch (const EFOpenError &) {
        }
    }
    done = true;
    writer.join();
    EXPECT_GT(loaded, 0);
}

// The descriptors of this process open on Path.
int OpenDescriptorsOn(const std::string &path)
{
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(entry.path(), error) == path;
    }
    return count;
}

// A cancelled load stops before its next read; like a load refused or failed, it leaves the
// file closed.
TEST(ReadTextFile, ACancelledLoadStopsAndClosesTheFile)
{
    TTempFolder dir("project1-textfile");
    const std::size_t block = TBoxTextBuilder::BlockSize;
    const std::string path = dir.File("long.txt", std::string(3 * block, 'x'));
    TReadProgress progress;
    int reads = 0;
    progress.BeforeRead = [&](std::uint64_t) {
        if (++reads == 2)
            progress.Cancelled = true;
    };
    EXPECT_THROW(ReadTextFile(path, 1 << 30, &progress), EAbort);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(progress.FileSize, 3 * block);
    EXPECT_EQ(progress.BytesRead, block);
    EXPECT_EQ(OpenDescriptorsOn(path), 0);

    EXPECT_THROW(ReadTextFile(path, 100), EMemoCapacityError);
    EXPECT_THROW(ReadTextFile(path, 2 * block), EMemoCapacityError);
    EXPECT_EQ(ReadTextFile(path, 3 * block).Bytes.Size(), 3 * block);
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
}

// A big file is read ahead on a thread of its own: the same text as from its bytes at once,
// the reader's errors and a cancel reaching the load, and the file closed however it ends.
TEST(ReadTextFile, ABigFileReadAheadGivesTheSameText)
{
    TTempFolder dir("project1-textfile");
    std::string bytes;
    while (bytes.size() < (9 << 20))
        bytes += "a line of words\n\xa4\xe5\xa6\x72\r\n\r";
    const std::string path = dir.File("big.txt", bytes);
    EXPECT_EQ(ReadTextFile(path, 1 << 30).Bytes.View(),
              BoxTextFromBytes(bytes, 1 << 30).Bytes.View());

    TReadProgress progress;
    progress.BeforeRead = [&](std::uint64_t read) {
        if (read >= (4 << 20))
            progress.Cancelled = true;
    };
    EXPECT_THROW(ReadTextFile(path, 1 << 30, &progress), EAbort);
    EXPECT_LT(progress.BytesRead, 5u << 20);

    const std::string breaks = dir.File("breaks.txt", std::string(9 << 20, '\n'));
    EXPECT_THROW(ReadTextFile(breaks, 12 << 20), EMemoCapacityError); // 18 MiB once normalised
    EXPECT_EQ(OpenDescriptorsOn(path) + OpenDescriptorsOn(breaks), 0);
}

// UTF-8 text is normalised as it is read; a byte that cannot be UTF-8 after more than a block of
// it makes the file code page 950 after all, read again from its start.
TEST(ReadTextFile, ALateByteThatIsNotUtf8MakesTheFileCodePage950)
{
    TTempFolder dir("project1-textfile");
    std::string bytes;
    while (bytes.size() < 3 * TBoxTextBuilder::BlockSize)
        bytes += "\xe6\x96\x87\n\xe5\xad\x97\r";
    const std::string utf8 = dir.File("utf8.txt", bytes);
    const std::string big5 = dir.File("big5.txt", bytes + "\xff\n");
    for (const std::string *path : {&utf8, &big5}) {
        const std::string file = *path == utf8 ? bytes : bytes + "\xff\n";
        const TBoxText text = ReadTextFile(*path, 1 << 30);
        const TBoxText expected = BoxTextFromBytes(file, 1 << 30);
        EXPECT_EQ(text.Bytes.View(), expected.Bytes.View());
        EXPECT_EQ(text.Encoding, expected.Encoding);
    }
    EXPECT_EQ(ReadTextFile(utf8, 1 << 30).Encoding, TTextEncoding::Utf8);
    EXPECT_EQ(ReadTextFile(big5, 1 << 30).Encoding, TTextEncoding::CodePage950);
}

// Runs Check as an unprivileged user: in a child process when the tests run as root.
int AsOrdinaryUser(int (*Check)(const TTempFolder &), const TTempFolder &dir)
{
    if (geteuid() != 0)
        return Check(dir);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        _exit(Check(dir));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(ReadTextFile, WithoutReadPermissionItCannotOpen)
{
    TTempFolder dir("project1-textfile");
    dir.File("secret %s.txt", "text", 0);
    EXPECT_EQ(AsOrdinaryUser(
                  [](const TTempFolder &folder) {
                      try {
                          ReadTextFile(folder.Path() + "/secret %s.txt", 100);
                          return 1;
                      } catch (const EFOpenError &error) {
                          return error.Message() ==
                                         "Cannot open file " + folder.Path() + "/secret %s.txt"
                                     ? 0
                                     : 2;
                      }
                  },
                  dir),
              0);
}

// The read lease is only for a file's owner; another user's file loads without it.
TEST(ReadTextFile, LoadsAnotherUsersFile)
{
    TTempFolder dir("project1-textfile");
    dir.File("theirs.txt", "text\n");
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    EXPECT_EQ(AsOrdinaryUser(
                  [](const TTempFolder &folder) {
                      return ReadTextFile(folder.Path() + "/theirs.txt", 100).Bytes == "text\r\n"
                                 ? 0
                                 : 1;
                  },
                  dir),
              0);
}

} // namespace
