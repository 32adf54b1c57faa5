#include "support/TempFolder.h"

#include "components/OpenDialog.h"
#include "core/FileNames.h"
#include "filedialog/FolderLister.h"
#include "filedialog/FolderModel.h"
#include "widgets/DialogPlacement.h"

#include <QLocale>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(OpenDialogFilter, EntriesAndTheirPatterns)
{
    using Entries = std::vector<TFilterEntry>;
    // The label's bytes come back undecoded, and the semicolon at the end adds no empty pattern.
    EXPECT_EQ(ParseFilter("\xaf\xc2\xa4\xe5\xa6\x72\xc0\xc9|*.txt;"),
              (Entries{{"\xaf\xc2\xa4\xe5\xa6\x72\xc0\xc9", {"*.txt"}}}));
    EXPECT_EQ(ParseFilter("Text|*.txt;*.log|All|*"),
              (Entries{{"Text", {"*.txt", "*.log"}}, {"All", {"*"}}}));
    // A label with no pattern part still makes an entry, with an empty list; an empty filter makes
    // none.
    EXPECT_EQ(ParseFilter("Alone"), (Entries{{"Alone", {}}}));
    EXPECT_EQ(ParseFilter(""), Entries{});
}

TEST(DialogPlacement, CentredWithAThirdOfTheFreeHeightAbove)
{
    // Left is (1024 - 624) / 2 = 200 and top is (768 - 408) / 3 = 120. The area's own origin is
    // added afterwards, as the next case shows: 30 + (994 - 301) / 3 = 261.
    EXPECT_EQ(DialogPlace({0, 0, 1024, 768}, 624, 408), (TBounds{200, 120, 624, 408}));
    // A monitor to the right, below a panel.
    EXPECT_EQ(DialogPlace({1920, 30, 1280, 994}, 400, 301), (TBounds{2360, 261, 400, 301}));
    // A dialog larger than the area keeps its size and starts at the area's top left corner, so
    // the negative free space never moves it outside.
    EXPECT_EQ(DialogPlace({0, 30, 800, 570}, 900, 700), (TBounds{0, 30, 900, 700}));
}

struct ShownNameCase
{
    const char *name;
    // The name as the file system holds it, in either encoding.
    std::string bytes;
    QString shown;
};

class DisplayNameTest : public testing::TestWithParam<ShownNameCase>
{
};

TEST_P(DisplayNameTest, ShowsTheNameAsItWasMostLikelyWritten)
{
    EXPECT_EQ(DisplayName(GetParam().bytes).toStdString(), GetParam().shown.toStdString());
}

// The byte 0xA4 cannot begin a UTF-8 sequence, so the Big5 case is read as code page 950. The
// lambda turns the name field into the test's suffix, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, DisplayNameTest,
    testing::Values(
        ShownNameCase{"Ascii", "notes %s.txt", QStringLiteral("notes %s.txt")},
        ShownNameCase{"Utf8", "\xe4\xb8\xad\xe6\x96\x87.txt", QStringLiteral("中文.txt")},
        ShownNameCase{"Big5", "\xa4\xa4\xa4\xe5.txt", QStringLiteral("中文.txt")},
        // Neither reading holds: each bad byte is marked, in the reading with fewer of them.
        ShownNameCase{"Undecodable", "bad\xff\xfe.txt", QStringLiteral("bad\uFFFD\uFFFD.txt")},
        ShownNameCase{"Utf8WithABadByte", "\xe4\xb8\xad\xe6\x96\x87\xff.txt",
                      QStringLiteral("中文\uFFFD.txt")},
        ShownNameCase{"Big5WithABadByte", "\xa4\xa4\xa4\xe5\xff.txt",
                      QStringLiteral("中文\uFFFD.txt")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The pattern has to cover the whole name: "*.txt" refuses "a.txt.bak". A star may stand for
// nothing, as in ".txt", but a question mark takes exactly one character.
TEST(FilePattern, AnyRunOrOneCharacterAndCaseIgnored)
{
    const struct
    {
        QString name;
        QString pattern;
        bool matches;
    } cases[] = {
        {QStringLiteral("a.txt"), QStringLiteral("*.txt"), true},
        {QStringLiteral("README.TXT"), QStringLiteral("*.txt"), true},
        {QStringLiteral("中文.Txt"), QStringLiteral("*.txt"), true},
        {QStringLiteral(".txt"), QStringLiteral("*.txt"), true},
        {QStringLiteral("a.txt.bak"), QStringLiteral("*.txt"), false},
        {QStringLiteral("a.text"), QStringLiteral("*.txt"), false},
        {QStringLiteral("txt"), QStringLiteral("*.txt"), false},
        {QStringLiteral("a.b.txt"), QStringLiteral("*.*t"), true},
        {QStringLiteral("ab.txt"), QStringLiteral("?.txt"), false},
        {QStringLiteral("b.txt"), QStringLiteral("?.txt"), true},
        {QStringLiteral("anything"), QStringLiteral("*"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches)
            << c.name.toStdString() << " ~ " << c.pattern.toStdString();
}

TEST(TypedPath, FromTheFolderTheRootOrHomeWithoutDotParts)
{
    // The current folder is given as code page 950 bytes and the typed text as UTF-8, so a result
    // can hold both encodings: the folder's bytes are kept and only the typed part is added as
    // UTF-8.
    auto path = [](const char *typed) {
        return PathOfParts(TypedPathParts("/work/\xa4\xa4", QString::fromUtf8(typed), "/home/u"));
    };
    EXPECT_EQ(path("a.txt"), "/work/\xa4\xa4/a.txt");
    EXPECT_EQ(path("中.txt"), "/work/\xa4\xa4/\xe4\xb8\xad.txt");
    EXPECT_EQ(path("/etc//x/./y/"), "/etc/x/y");
    // The folder is two levels deep, so the third ".." has nothing left to remove and stays at the
    // root.
    EXPECT_EQ(path("../../../up"), "/up");
    EXPECT_EQ(path("~/notes"), "/home/u/notes");
    EXPECT_EQ(path("~"), "/home/u");
    // The tilde means home only alone or before a slash; otherwise it is part of a name.
    EXPECT_EQ(path("~x"), "/work/\xa4\xa4/~x");
    EXPECT_EQ(path(".."), "/work");
    EXPECT_EQ(path("/"), "/");
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    EXPECT_EQ(ParentPath("/a"), "/");
    EXPECT_EQ(ParentPath("/a/b"), "/a");
    EXPECT_EQ(BaseName("/a/b"), "b");
}

class ResolveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder_.Path().empty());
        dir_ = folder_.Path();
    }
    void Make(const std::string &name, bool folder = false)
    {
        const std::string path = dir_ + "/" + name;
        if (folder)
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        else
            std::ofstream(path) << "x";
    }
    TResolvedPath Resolve(const char *typed) const
    {
        return ResolveTypedPath(dir_, QString::fromUtf8(typed), "/nonexistent");
    }
    TTempFolder folder_{"resolve"};
    std::string dir_;
};

TEST_F(ResolveTest, ATypedNameOpensTheEntryShownAsIt)
{
    Make("\xa4\xa4\xa4\xe5.txt");         // 中文.txt in code page 950
    Make("\xa4\xa4", true);               // 中, a folder
    Make("\xa4\xa4/\xa4\xe5.txt");        // 中/文.txt
    Make("\xe4\xb8\xad\xe6\x96\x87.log"); // 中文.log in UTF-8
    Make("\xa4\xa4\xa4\xe5.log");         // and the same name in code page 950

    EXPECT_EQ(Resolve("中文.txt").Path, dir_ + "/\xa4\xa4\xa4\xe5.txt");
    EXPECT_EQ(Resolve("中/文.txt").Path, dir_ + "/\xa4\xa4/\xa4\xe5.txt");
    // An absolute path is matched entry by entry too, so its typed UTF-8 parts still find the code
    // page 950 names.
    EXPECT_EQ(Resolve((dir_ + "/中/文.txt").c_str()).Path, dir_ + "/\xa4\xa4/\xa4\xe5.txt");
    // The UTF-8 bytes first, where an entry has them.
    EXPECT_EQ(Resolve("中文.log").Path, dir_ + "/\xe4\xb8\xad\xe6\x96\x87.log");
    // No entry: UTF-8, and so is what follows.
    EXPECT_EQ(Resolve("新/中").Path, dir_ + "/\xe6\x96\xb0/\xe4\xb8\xad");
    const TResolvedPath folder = Resolve("中");
    EXPECT_EQ(folder.Path, dir_ + "/\xa4\xa4");
    EXPECT_TRUE(folder.IsFolder);
    EXPECT_FALSE(Resolve("中文.txt").IsFolder);
    // A link to a folder is a folder to go into.
    ASSERT_EQ(symlink("\xa4\xa4", (dir_ + "/linked").c_str()), 0);
    // The link's target is relative and so is looked up from dir_, where the link stands.
    EXPECT_TRUE(Resolve("linked").IsFolder);
}

// Names that show alike: the one typed is the first of them in byte order.
TEST_F(ResolveTest, OfNamesThatShowAlikeTheFirstInByteOrder)
{
    // All three names show as "bad", two replacement marks and ".txt". The one expected is made
    // last, so creation order cannot give the right answer by chance: 0xFE sorts before 0xFF.
    for (const char *name : {"bad\xff\xfe.txt", "bad\xff\xff.txt", "bad\xfe\xff.txt"})
        Make(name);
    EXPECT_EQ(Resolve("bad\uFFFD\uFFFD.txt").Path, dir_ + "/bad\xfe\xff.txt");
}

TEST_F(ResolveTest, NamesTheSystemRefusesStayAsTyped)
{
    // Linux file systems commonly limit a name to 255 bytes, so looking up 300 fails; the typed
    // name must still come back whole.
    const std::string longName(300, 'n');
    EXPECT_EQ(Resolve(longName.c_str()).Path, dir_ + "/" + longName);
    std::string longPath;
    // Here each name is short, but together they make over 22,000 bytes, beyond Linux's usual 4096
    // for a path.
    for (int i = 0; i < 2000; ++i)
        longPath += "/folder " + std::to_string(i);
    EXPECT_EQ(Resolve(longPath.c_str()).Path, longPath);
    EXPECT_FALSE(Resolve(longPath.c_str()).IsFolder);
}

// The list's sizes and dates read the same in every locale, like its English labels.
TEST(FileListTexts, TheSameInEveryLocale)
{
    // Holds the default locale of the moment. The default is shared by the whole process, so it is
    // put back at the end for later tests; the checks between are EXPECTs, which do not return
    // early.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
    EXPECT_EQ(SizeText(0).toStdString(), "0 bytes");
    EXPECT_EQ(SizeText(1).toStdString(), "1 byte");
    EXPECT_EQ(SizeText(1536).toStdString(), "1.5 kB");
    // The LL suffix matters: 5 << 30 does not fit a 32-bit int.
    EXPECT_EQ(SizeText(5LL << 30).toStdString(), "5.0 GB");
    // Only the shape is checked, so the result does not hang on the machine's time zone.
    const QRegularExpression minute(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
    EXPECT_TRUE(minute.match(TimeText(1700000000)).hasMatch())
        << TimeText(1700000000).toStdString();
    QLocale::setDefault(before);
}
