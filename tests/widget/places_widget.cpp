#include "filedialog/FileDialog.h"
#include "filedialog/Places.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

void Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file and folder under Folder with its size and time, to see that nothing changed.
QStringList Snapshot(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        all << it.filePath() + " " + QString::number(it.fileInfo().size()) + " " +
                   it.fileInfo().lastModified().toString(Qt::ISODateWithMs);
    }
    all.sort();
    return all;
}

// The places of a dialog opened with HOME (and XDG_CONFIG_HOME) in a folder of the test's own.
class PlacesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        home_ = dir_.filePath(QStringLiteral("home"));
        QDir().mkpath(home_);
        savedHome_ = qgetenv("HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", home_.toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome_);
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", savedConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    std::unique_ptr<TFileDialog> Open()
    {
        auto dialog = std::make_unique<TFileDialog>(
            nullptr, std::vector<TFileDialogFilter>{{QStringLiteral("Text"), {"*.txt"}}}, "",
            home_.toStdString());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->PlacesFound(); }));
        return dialog;
    }

    static QListWidget *Places(TFileDialog *dialog)
    {
        return dialog->findChild<QListWidget *>(QStringLiteral("placesList"));
    }

    // Each place as "name=path".
    static QStringList Shown(TFileDialog *dialog)
    {
        QStringList shown;
        QListWidget *places = Places(dialog);
        for (int row = 0; row < places->count(); ++row)
            shown << places->item(row)->text() + "=" +
                         QString::fromUtf8(places->item(row)->data(Qt::UserRole).toByteArray());
        return shown;
    }

    // The drives mounted on this machine, as the places should list them.
    static QStringList Drives()
    {
        QStringList drives;
        const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
        for (const QString &folder :
             {QStringLiteral("/media"), QStringLiteral("/mnt"), "/run/media/" + user}) {
            QDir dir(folder);
            for (const QString &name :
                 dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
                drives << name + "=" + dir.filePath(name);
        }
        return drives;
    }

    QTemporaryDir dir_;
    QString home_;
    QByteArray savedHome_;
    QByteArray savedConfig_;
    bool hadConfig_ = false;
};

struct ConfigCase
{
    const char *name;
    bool configHome; // XDG_CONFIG_HOME set, with a decoy in HOME/.config
};

void PrintTo(const ConfigCase &c, std::ostream *out)
{
    *out << c.name;
}

class PlacesConfigTest : public PlacesTest, public testing::WithParamInterface<ConfigCase>
{
};

// The user's folders as the user-folders file names them, else under their usual names; the
// file manager's bookmarks with their labels; the drives; each only where it exists. The
// settings are read from $XDG_CONFIG_HOME first, and nothing is written.
TEST_P(PlacesConfigTest, AreTheDesktopsPlacesThatExist)
{
    QString config = home_ + "/.config";
    if (GetParam().configHome) {
        config = dir_.filePath(QStringLiteral("config"));
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        Write(home_ + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Decoy\"\n");
        Write(home_ + "/.config/gtk-3.0/bookmarks", "file://" + home_.toUtf8() + "/Decoy\n");
        QDir(home_).mkdir(QStringLiteral("Decoy"));
    }
    Write(config + "/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                      "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
                                      "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                                      "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    const QString other = dir_.filePath(QStringLiteral("My Projects"));
    Write(config + "/gtk-3.0/bookmarks",
          "file://" + QUrl::toPercentEncoding(other, "/") + " Projects\nsftp://host/srv\nfile://" +
              dir_.path().toUtf8() + "/gone\nfile://" + dir_.path().toUtf8() + "/plain\nfile://" +
              home_.toUtf8() + "/Fetched Again\n");
    for (const QString &folder : {QStringLiteral("home/Desktop"), QStringLiteral("home/Fetched"),
                                  QStringLiteral("home/Music"), QStringLiteral("home/Documents"),
                                  QStringLiteral("My Projects"), QStringLiteral("plain")})
        ASSERT_TRUE(QDir(dir_.path()).mkpath(folder));
    const QStringList before = Snapshot(dir_.path());

    const std::unique_ptr<TFileDialog> dialog = Open();
    const QStringList expected = QStringList{"Home=" + home_,
                                             "Root=/",
                                             "Working folder=" + home_,
                                             "Desktop=" + home_ + "/Desktop",
                                             "Downloads=" + home_ + "/Fetched",
                                             "Projects=" + other,
                                             "plain=" + dir_.filePath(QStringLiteral("plain"))} +
                                 Drives();
    EXPECT_EQ(Shown(dialog.get()).join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(Snapshot(dir_.path()), before);
    // Each by its kind's picture: a folder's for the user's folders and the bookmarks, the
    // desktop's for the Desktop, a drive's for the root and the drives.
    QListWidget *places = Places(dialog.get());
    const auto picture = [&](int row) {
        return places->item(row)->icon().pixmap(places->iconSize()).toImage();
    };
    EXPECT_EQ(picture(4), picture(2)) << "Downloads, as the working folder";
    EXPECT_EQ(picture(5), picture(2)) << "a bookmark, as the working folder";
    EXPECT_NE(picture(3), picture(2)) << "the Desktop";
    EXPECT_NE(picture(3), picture(1)) << "the Desktop";
    for (int row = 7; row < places->count(); ++row)
        EXPECT_EQ(picture(row), picture(1)) << "a drive, as the root";
}

INSTANTIATE_TEST_SUITE_P(Settings, PlacesConfigTest,
                         testing::Values(ConfigCase{"inHome", false},
                                         ConfigCase{"inConfigHome", true}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

// Without a user-folders file, the folders of the usual names are there, those that exist.
TEST_F(PlacesTest, WithoutSettingsTheUsualFoldersThatExist)
{
    QDir(home_).mkdir(QStringLiteral("Documents"));
    const std::unique_ptr<TFileDialog> dialog = Open();
    EXPECT_EQ(Shown(dialog.get()).mid(3, 1), QStringList{"Documents=" + home_ + "/Documents"});
}

// Without HOME, or with one that is no absolute path, home is the user's own as the system
// names it.
TEST_F(PlacesTest, HomeWithoutAnAbsoluteHomeIsTheUsersOwn)
{
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    const passwd *user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    for (const char *home : {"", "relative/home"}) {
        if (*home)
            qputenv("HOME", home);
        else
            qunsetenv("HOME");
        const std::unique_ptr<TFileDialog> dialog = Open();
        EXPECT_EQ(Shown(dialog.get()).front().toStdString(), "Home=" + std::string(user->pw_dir))
            << "HOME=" << home;
    }
}

// A place with a long name makes the list no wider than 32 characters; its tool tip has the path.
TEST_F(PlacesTest, ALongNameIsCutShort)
{
    const QString folder = dir_.filePath(QStringLiteral("long"));
    QDir().mkpath(folder);
    Write(home_ + "/.config/gtk-3.0/bookmarks",
          "file://" + folder.toUtf8() + " " + QByteArray(100, 'w') + "\n");
    const std::unique_ptr<TFileDialog> dialog = Open();
    QListWidget *places = Places(dialog.get());
    ASSERT_EQ(places->findItems(QString(100, 'w'), Qt::MatchExactly).size(), 1);
    EXPECT_EQ(places->findItems(QString(100, 'w'), Qt::MatchExactly).front()->toolTip(), folder);
    EXPECT_EQ(places->width(), places->fontMetrics().averageCharWidth() * 32);
}

// How the lines of the two settings files are read: each place as "name=path".
TEST(PlacesFilesTest, LinesAsTheDesktopWritesThem)
{
    const auto shown = [](const std::vector<TPlace> &places) {
        std::string all;
        for (const TPlace &place : places)
            all += place.Name.toStdString() + "=" + place.Path + ";";
        return all;
    };
    const struct
    {
        const char *lines;
        const char *folders;
    } userCases[] = {
        {"", "Desktop=/h/Desktop;Documents=/h/Documents;Downloads=/h/Downloads;"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\"\r\nXDG_DOCUMENTS_DIR=\"$HOME\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Down loads/\"",
         "Desktop=/srv/desk;Downloads=/h/Down loads;"},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK\"\nXDG_DOCUMENTS_DIR=docs\n# XDG_DOWNLOAD_DIR=\"/x\"",
         "Downloads=/h/Downloads;"},
        {"XDG_DESKTOP_DIR=/srv/desk\nXDG_DOCUMENTS_DIR=\"/\"",
         "Desktop=/srv/desk;Documents=/;Downloads=/h/Downloads;"},
    };
    for (const auto &c : userCases)
        EXPECT_EQ(shown(UserFolders(c.lines, "/h")), c.folders) << c.lines;
    const struct
    {
        const char *lines;
        const char *bookmarks;
    } bookmarkCases[] = {
        {"file:///a/b%C3%A9\nfile:///srv/x/  Work  \r\n", "bé=/a/bé;Work=/srv/x;"},
        {"file:///\nsftp://host/x Remote\n\nfile://relative\nfile:///c%20d", "/=/;c d=/c d;"},
    };
    for (const auto &c : bookmarkCases)
        EXPECT_EQ(shown(Bookmarks(c.lines)), c.bookmarks) << c.lines;
}

// A drive is a folder right below the drives' folder, or a link to one, as mounted drives and
// the links a desktop makes to them are; a file system that gives no entry types is asked of
// stat, and a folder it names as one is taken without looking into it.
TEST(DrivesTest, FoldersAndLinksToFolders)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("b drive")));
    Write(folder + "/c file", "x");
    ASSERT_TRUE(QFile::link(folder + "/b drive", folder + "/a link"));
    ASSERT_TRUE(QFile::link(folder + "/c file", folder + "/d link to a file"));
    ASSERT_TRUE(QFile::link(folder + "/gone", folder + "/e link to nothing"));
    std::string shown;
    for (const TPlace &drive : Drives(folder.toStdString()))
        shown += drive.Name.toStdString() + "=" + drive.Path + ";";
    const std::string path = folder.toStdString();
    EXPECT_EQ(shown, "a link=" + path + "/a link;b drive=" + path + "/b drive;");

    const struct
    {
        const char *name;
        unsigned char type;
        bool folder;
    } entries[] = {{"b drive", DT_UNKNOWN, true},
                   {"c file", DT_UNKNOWN, false},
                   {"a link", DT_LNK, true},
                   {"d link to a file", DT_LNK, false},
                   {"e link to nothing", DT_LNK, false},
                   {"gone", DT_UNKNOWN, false},
                   {"gone", DT_DIR, true},
                   {"b drive", DT_REG, false}};
    const int fd = open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto &entry : entries)
        EXPECT_EQ(IsFolderEntry(fd, entry.name, entry.type), entry.folder)
            << entry.name << " of type " << int(entry.type);
    close(fd);
}

// A style whose small icons are larger than some of its standard pictures, as a desktop's
// theme may be.
class TLargeIconStyle : public QProxyStyle
{
public:
    TLargeIconStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        if (metric == PM_SmallIconSize)
            return 24;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The columns left and right of the picture's opaque pixels, and the rows above and below it.
QMargins Margins(const QImage &image)
{
    QRect opaque;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                opaque |= QRect(x, y, 1, 1);
    return {opaque.left(), opaque.top(), image.width() - 1 - opaque.right(),
            image.height() - 1 - opaque.bottom()};
}

// Every place's icon is drawn the same size, so that every name starts at the same x, and the
// list is wide enough for the names in a dark theme with a larger font: no horizontal scroll
// bar and no name cut short.
TEST_F(PlacesTest, NamesAlignedAndWhole)
{
    const QString styleName = QApplication::style()->name();
    const QPalette palette = QApplication::palette();
    const QFont font = QApplication::font();
    QApplication::setStyle(new TLargeIconStyle);
    QPalette dark = QApplication::style()->standardPalette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        dark.setColor(role, QColor(30, 30, 30));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        dark.setColor(role, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    {
        const std::unique_ptr<TFileDialog> dialog = Open();
        QListWidget *places = Places(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        for (int row = 0; row < places->count(); ++row) {
            SCOPED_TRACE(places->item(row)->text().toStdString());
            EXPECT_EQ(places->item(row)->icon().actualSize(places->iconSize()), QSize(24, 24));
        }
        // The root's picture, which the style has smaller than that, is drawn in the middle.
        const QIcon root = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
        const QImage own = root.pixmap(QSize(24, 24)).toImage();
        ASSERT_LT(own.width(), 24);
        const QMargins before = Margins(own);
        const QMargins drawn = Margins(places->item(1)->icon().pixmap(QSize(24, 24)).toImage());
        EXPECT_LE(std::abs((drawn.left() - drawn.right()) - (before.left() - before.right())), 1);
        EXPECT_LE(std::abs((drawn.top() - drawn.bottom()) - (before.top() - before.bottom())), 1);
        EXPECT_FALSE(places->horizontalScrollBar()->isVisible());
        EXPECT_LE(places->sizeHintForColumn(0), places->viewport()->width());
        // No wider than that, with room for a scroll bar should the places grow.
        EXPECT_EQ(places->width(),
                  places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                      places->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places));
    }
    QApplication::setFont(font);
    QApplication::setPalette(palette);
    QApplication::setStyle(styleName);
}

} // namespace
