// Files a user may pick by mistake or by malice, loaded as the text box loads them: each gives
// the box its text or the message, and neither crashes nor hangs. A missing file or folder, a
// folder, a FIFO without a writer, a socket, /dev/null, a file without read permission, one
// held open for writing and one over the capacity are tried in textfile_test.cpp.

#include "components/Memo.h"
#include "core/Exceptions.h"
#include "core/TextFile.h"
#include "support/TempFolder.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// A file to load, made for the case, with what it needs held until the load is done.
struct Scene
{
    TTempFolder dir{"project1-hostile"};
    std::vector<int> held;
    ~Scene()
    {
        for (int fd : held)
            close(fd);
    }
};

struct HostileCase
{
    const char *name;
    std::function<std::string(Scene &)> make; // returns the path to load
    // What the box gets; none when the load reports "Cannot open file " and the path.
    std::optional<std::string> text;
    TTextEncoding encoding = TTextEncoding::CodePage950;
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileFileTest : public testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileFileTest, GivesTheTextOrTheMessage)
{
    Scene scene;
    const std::string path = GetParam().make(scene);
    try {
        const TBoxText text = ReadTextFile(path, 1000);
        ASSERT_TRUE(GetParam().text) << "loaded " << testing::PrintToString(text.Bytes.View());
        EXPECT_EQ(text.Bytes.View(), *GetParam().text);
        EXPECT_EQ(text.Encoding, GetParam().encoding);
    } catch (const EFOpenError &error) {
        EXPECT_FALSE(GetParam().text) << error.Message();
        EXPECT_EQ(error.Message(), "Cannot open file " + path);
    }
}

std::function<std::string(Scene &)> FileOf(const std::string &name, const std::string &bytes)
{
    return [name, bytes](Scene &scene) { return scene.dir.File(name, bytes); };
}

std::function<std::string(Scene &)> Device(const std::string &path)
{
    return [path](Scene &) { return path; };
}

// A FIFO that a writer holds open, with text waiting in it.
std::string FifoWithAWriter(Scene &scene)
{
    std::string path = scene.dir.Path("fifo");
    if (mkfifo(path.c_str(), 0644) != 0)
        ADD_FAILURE() << "mkfifo";
    const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    scene.held.push_back(writer);
    if (write(writer, "text\n", 5) != 5)
        ADD_FAILURE() << "writing into the FIFO";
    return path;
}

const std::string OddText = "odd\n";

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    testing::Values(
        HostileCase{"FifoWithAWriter", FifoWithAWriter, std::nullopt},
        // Devices are refused as they are not regular files, before anything is read.
        HostileCase{"DevZero", Device("/dev/zero"), std::nullopt},
        HostileCase{"DevUrandom", Device("/dev/urandom"), std::nullopt},
        HostileCase{"FileOfNuls", FileOf("nuls", std::string(100000, '\0')), ""},
        HostileCase{"LoneLeadBytesBeforeCrAndAtTheEnd", FileOf("lead", "a\xa4\rb\n\xa4"),
                    "a\xa4\rb\r\n\xa4"},
        // One byte that is not UTF-8 makes the file code page 950: 87 leads a character there
        // and takes the LF after 文 (E6 96 87) with it.
        HostileCase{"InvalidUtf8InUtf8Text", FileOf("utf8", "\xe6\x96\x87\n\xe5\xad\x97\xff\n"),
                    "\xe6\x96\x87\n\xe5\xad\x97\xff\r\n"},
        // A path is bytes: whatever a name holds, the file opens, and the message names it.
        HostileCase{"NameWithFormatDirectives", FileOf("%s %n %x.txt", OddText), "odd\r\n"},
        HostileCase{"NameWithANewline", FileOf("two\nlines.txt", OddText), "odd\r\n"},
        HostileCase{"NameNotUtf8", FileOf("\xff\xfe \xa4.txt", OddText), "odd\r\n"},
        HostileCase{"MissingOddName", [](Scene &scene) { return scene.dir.Path("%s%n\n\xff.txt"); },
                    std::nullopt}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The names of the fields of a /proc/self/status text, one a line.
std::vector<std::string> FieldNames(const std::string &status)
{
    std::vector<std::string> names;
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find(':')));
    return names;
}

// /proc/self/status is a regular file whose size reads 0: it is read to its end, the size
// trusted for nothing.
TEST(HostileFile, ProcFileIsReadToItsEnd)
{
    struct stat info;
    ASSERT_EQ(stat("/proc/self/status", &info), 0);
    ASSERT_TRUE(S_ISREG(info.st_mode) && info.st_size == 0);
    std::stringstream reference;
    reference << std::ifstream("/proc/self/status").rdbuf();
    ASSERT_GT(FieldNames(reference.str()).size(), 10u);

    const TBoxText text = ReadTextFile("/proc/self/status", TMemo::MaxCapacity);
    ASSERT_TRUE(text.Bytes.View().ends_with("\r\n"));
    std::string lines(text.Bytes.View());
    std::erase(lines, '\r');
    EXPECT_EQ(FieldNames(lines), FieldNames(reference.str()));
}

long BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    if (!io)
        std::abort();
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

long PeakMemoryKiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs Check in a child process, as an ordinary user when the tests run as root, and returns
// its exit code. A check that hangs is ended by an alarm and fails.
int InChild(const std::function<int()> &Check, bool asOrdinaryUser)
{
    const pid_t child = fork();
    if (child == 0) {
        if (asOrdinaryUser && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        prctl(PR_SET_DUMPABLE, 1); // lost with the user change; /proc/self is root's without it
        alarm(30);
        _exit(Check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// A sparse file one byte over the capacity holds nothing but NULs: its text is empty, found in
// the first read, without reading the rest or making room for it. In a child, whose peak memory
// starts at what it has.
TEST(HostileFile, SparseFileOverTheCapacityIsNeitherReadNorHeld)
{
    TTempFolder dir("project1-hostile");
    const std::string path = dir.File("sparse", "");
    ASSERT_EQ(truncate(path.c_str(), off_t(TMemo::MaxCapacity) + 1), 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    ASSERT_LT(info.st_blocks * 512, 1 << 20) << "not sparse";

    EXPECT_EQ(InChild(
                  [&] {
                      const long readBefore = BytesReadSoFar();
                      const long peakBefore = PeakMemoryKiB();
                      if (!ReadTextFile(path, TMemo::MaxCapacity).Bytes.Empty())
                          return 1;
                      if (BytesReadSoFar() - readBefore > (1 << 20))
                          return 2;
                      if (PeakMemoryKiB() - peakBefore > 4096)
                          return 3;
                      return 0;
                  },
                  false),
              0)
        << "1: not empty, 2: read more than 1 MiB, 3: peak memory grew by more than 4 MiB";
}

// A file of Size bytes of Byte, with a NUL at NulAt if it is inside, written a block at a time.
std::string FileOfSize(const TTempFolder &dir, const std::string &name, std::size_t size, char byte,
                       std::size_t nulAt = SIZE_MAX)
{
    std::string path = dir.Path(name);
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, byte);
    for (std::size_t at = 0; at < size; at += block.size()) {
        std::string part = block.substr(0, std::min(block.size(), size - at));
        if (nulAt >= at && nulAt < at + part.size())
            part[nulAt - at] = '\0';
        out << part;
    }
    return path;
}

// A file longer than the box takes is only scanned for a NUL that would end its text early: it
// is refused with no more memory than a few blocks, having read no more than the capacity and
// a few bytes; with such a NUL, its text is the bytes before it. In a child, whose peak memory
// starts at what it has.
TEST(HostileFile, FileOverTheCapacityIsScannedNotHeld)
{
    TTempFolder dir("project1-hostile");
    constexpr std::size_t capacity = 32 << 20;
    const std::string over = FileOfSize(dir, "over", capacity + (1 << 20), 'x');
    const std::string early = FileOfSize(dir, "early", capacity + (1 << 20), 'y', 1 << 20);
    EXPECT_EQ(InChild(
                  [&] {
                      const long readBefore = BytesReadSoFar();
                      const long peakBefore = PeakMemoryKiB();
                      try {
                          ReadTextFile(over, capacity);
                          return 1;
                      } catch (const EMemoCapacityError &) {
                      }
                      if (BytesReadSoFar() - readBefore > long(capacity) + 4096)
                          return 2;
                      if (PeakMemoryKiB() - peakBefore > 8192)
                          return 3;
                      return ReadTextFile(early, capacity).Bytes == std::string(1 << 20, 'y') ? 0
                                                                                              : 4;
                  },
                  false),
              0)
        << "1: loaded, 2: read more than the capacity, 3: peak memory grew by more than 8 MiB, "
           "4: not the text before the NUL";
}

// A writer that keeps appending to the file, or keeps cutting it short, while it is read. Only
// a reader without the read lease meets one: the lease keeps writers out, and only the owner of
// a file may take it. So the reader is an ordinary user, and the file root's.
class FileChangedWhileReadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make the file another user's: a writer cannot "
                            "change a file its owner is reading under the read lease";
    }

    // Runs Change over and over on the file, open for writing, while Check runs in the child.
    int WhileChanging(const std::string &path, std::function<void(int)> Change,
                      const std::function<int()> &Check)
    {
        const int writer = open(path.c_str(), O_WRONLY);
        std::atomic<bool> done = false;
        std::atomic<int> changes = 0;
        std::thread changer([&] {
            while (!done) {
                Change(writer);
                ++changes;
            }
        });
        // A thread still starting may hold a lock of the sanitizers' allocator, which a child
        // forked then would wait for forever.
        while (changes == 0)
            std::this_thread::yield();
        const int result = InChild(Check, true);
        done = true;
        changer.join();
        close(writer);
        return result;
    }

    TTempFolder dir_{"project1-hostile"};
};

// A file that grows while it is read: the load ends, having read no more than the capacity and
// a byte, with the capacity refused or a text no longer than it. The file starts full, so any
// byte appended meanwhile is one too many.
TEST_F(FileChangedWhileReadTest, GrowingFileStopsAtTheCapacity)
{
    constexpr std::size_t capacity = 4 << 20;
    const std::string path = dir_.File("growing", std::string(capacity, 'x'));
    const std::string chunk(65536, 'x');
    std::size_t appended = 0;
    const int outcome = WhileChanging(
        path,
        [&](int fd) {
            if (appended < 16 * capacity)
                appended += std::size_t(std::max<ssize_t>(
                    0, pwrite(fd, chunk.data(), chunk.size(), off_t(capacity + appended))));
        },
        [&] {
            const long readBefore = BytesReadSoFar();
            try {
                if (ReadTextFile(path, capacity).Bytes != std::string(capacity, 'x'))
                    return 1;
            } catch (const EMemoCapacityError &) {
            } catch (const EFOpenError &) {
                return 2;
            }
            // Slack for reading /proc/self/io itself.
            return BytesReadSoFar() - readBefore > long(capacity) + 4096 ? 3 : 0;
        });
    EXPECT_EQ(outcome, 0) << "1: not the file's text, 2: not opened, 3: read past the capacity";
}

// A file cut short after its size was taken: the read ends where the file does.
TEST(HostileFile, FileCutShortAfterItsSizeWasTaken)
{
    TTempFolder dir("project1-hostile");
    const std::string path = dir.File("cut", "0123456789");
    EXPECT_EQ(InChild(
                  [&] {
                      const int fd = open(path.c_str(), O_RDONLY);
                      return ReadBoxText(fd, 1 << 20, 1 << 20).Bytes == "0123456789" ? 0 : 1;
                  },
                  false),
              0);
}

// A file cut short and written again while it is read: each load ends with some of its text,
// and a read past the new end neither crashes nor waits for bytes that will not come.
TEST_F(FileChangedWhileReadTest, TruncatedFileGivesWhatWasThere)
{
    constexpr std::size_t size = 4 << 20;
    const std::string bytes(size, 'x');
    const std::string path = dir_.File("truncated", bytes);
    const int outcome = WhileChanging(
        path,
        [&](int fd) {
            if (ftruncate(fd, size / 2) != 0 || ftruncate(fd, 0) != 0 ||
                pwrite(fd, bytes.data(), size, 0) != ssize_t(size))
                ADD_FAILURE() << "changing the file";
        },
        [&] {
            for (int i = 0; i < 20; ++i) {
                const std::string text(ReadTextFile(path, 2 * size).Bytes.View());
                if (text.size() > size || text.find_first_not_of('x') != std::string::npos)
                    return 1;
            }
            return 0;
        });
    EXPECT_EQ(outcome, 0) << "1: a text that was never in the file";
}

} // namespace

namespace {

// A FIFO is refused without being opened: a writer waiting on it stays waiting, where even a
// brief open would have let it through.
TEST(HostileFile, AFifoIsNotOpenedAtAll)
{
    const TTempFolder folder("project1-fifo");
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path("pipe.txt");
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    std::atomic<bool> writerThrough = false;
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY);
        writerThrough = true;
        if (fd >= 0)
            close(fd);
    });
    // The writer waiting in its open first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_THROW(ReadTextFile(path, 100), EFOpenError);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(writerThrough);
    // Let the writer go.
    close(open(path.c_str(), O_RDONLY | O_NONBLOCK));
    writer.join();
}

// A file another program holds a write lease on is refused at once, not waited for until the
// kernel breaks the lease, which takes 45 seconds.
TEST(HostileFile, AFileUnderAWriteLeaseIsRefused)
{
    const TTempFolder folder("project1-lease");
    ASSERT_FALSE(folder.Path().empty());
    const std::string path = folder.Path("leased.txt");
    close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // The holder ignores the break: the lease stays until the kernel takes it.
        signal(SIGIO, SIG_IGN);
        const int fd = open(path.c_str(), O_WRONLY);
        const char taken = fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    char taken = 'n';
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    if (taken == 'y') {
        auto read = std::async(std::launch::async, [&] {
            try {
                ReadTextFile(path, 100);
                return std::string("loaded");
            } catch (const EFOpenError &) {
                return std::string("refused");
            }
        });
        const bool answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Ending the holder ends the lease, so a read that waited finishes too.
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        EXPECT_TRUE(answered) << "the read waited for the lease";
        EXPECT_EQ(read.get(), "refused");
    } else {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    close(ready[0]);
    close(ready[1]);
    if (taken != 'y')
        GTEST_SKIP() << "the file system takes no leases here";
}

} // namespace
