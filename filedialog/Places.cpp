// filedialog/: the open dialog of our own.
#include "Places.h"

#include "core/FileNames.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Collects the places a user may want to jump to: the desktop, documents and downloads folders,
// the bookmarks, and the drives below the usual mount folders. FindPlaces drives it all: it reads
// two settings files, has UserFolders and Bookmarks turn their text into places, drops those that
// are not folders now, and appends what Drives finds. Paths from both files lose their trailing
// slashes, which lets them be compared as plain strings. A file or folder that cannot be read just
// adds nothing.
std::string ReadSmallFile(const std::string &Path)
{
    // A settings file is a few lines; one of megabytes is not one.
    constexpr std::streamsize Most = 1 << 20;
    std::ifstream file(Path, std::ios::binary);
    std::string text(std::size_t(Most), '\0');
    file.read(text.data(), Most);
    // Reading a file shorter than the buffer ends in a failed stream, yet gcount still tells how
    // many bytes came. A file that did not open gives 0 and so an empty text.
    text.resize(std::size_t(std::max<std::streamsize>(0, file.gcount())));
    return text;
}

std::vector<std::string> LinesOf(const std::string &Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        // Lines ending in CR LF keep the CR after getline; left there, it would become part of a
        // path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsFolder(const std::string &Path)
{
    struct stat info
    {
    };
    return stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path of one line of a user-folders file, "$HOME/..." or absolute; empty if neither.
std::string UserFolderPath(const std::string &Value, const std::string &Home)
{
    std::string path = Value;
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    // The character after $HOME must be a slash or nothing, so $HOMEX/a is refused. With Home
    // /home/u, the quoted value "$HOME/Docs/" becomes /home/u/Docs/ here and /home/u/Docs after
    // the loop below.
    if (path.compare(0, 5, "$HOME") == 0 && (path.size() == 5 || path[5] == '/'))
        path = Home + path.substr(5);
    else if (path.empty() || path.front() != '/')
        return {};
    // The size test keeps the root itself as a single slash.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

bool IsFolderEntry(int FolderFd, const char *Name, unsigned char Type)
{
    if (Type == DT_DIR)
        return true;
    if (Type != DT_UNKNOWN && Type != DT_LNK)
        return false;
    struct stat info
    {
    };
    return fstatat(FolderFd, Name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

std::vector<TPlace> Drives(const std::string &Folder)
{
    std::vector<TPlace> drives;
    DIR *dir = opendir(Folder.c_str());
    if (!dir)
        return drives;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !IsFolderEntry(dirfd(dir), entry->d_name, entry->d_type))
            continue;
        drives.push_back({DisplayName(name), JoinPath(Folder, name), TPlace::Drive});
    }
    closedir(dir);
    std::sort(drives.begin(), drives.end(),
              [](const TPlace &A, const TPlace &B) { return A.Path < B.Path; });
    return drives;
}

std::string ConfigFolder(const std::string &Home)
{
    // A relative or empty value is ignored like an unset one.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return config;
    return JoinPath(Home, ".config");
}

std::vector<TPlace> UserFolders(const std::string &Text, const std::string &Home)
{
    const struct
    {
        const char *Key;
        const char *Name;
        TPlace::TKind Kind;
    } known[] = {{"XDG_DESKTOP_DIR", "Desktop", TPlace::Desktop},
                 {"XDG_DOCUMENTS_DIR", "Documents", TPlace::UserFolder},
                 {"XDG_DOWNLOAD_DIR", "Downloads", TPlace::UserFolder}};
    std::vector<TPlace> folders;
    const std::vector<std::string> lines = LinesOf(Text);
    for (const auto &[key, name, kind] : known) {
        std::string path = JoinPath(Home, name);
        const std::string prefix = std::string(key) + "=";
        for (const std::string &line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0)
                path = UserFolderPath(line.substr(prefix.size()), Home);
        if (!path.empty() && path != Home)
            folders.push_back({QString::fromLatin1(name), path, kind});
    }
    return folders;
}

std::vector<TPlace> Bookmarks(const std::string &Text)
{
    std::vector<TPlace> bookmarks;
    for (const std::string &line : LinesOf(Text)) {
        // The first space ends the address, and the rest of the line is the label, which may hold
        // spaces itself. Without a space, find gives npos and substr takes the whole line.
        const std::size_t space = line.find(' ');
        const std::string address = line.substr(0, space);
        if (address.compare(0, 7, "file://") != 0)
            continue;
        // The address's bytes, percent-decoded, are the path's bytes.
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(QByteArray::fromStdString(address.substr(7)));
        std::string path = bytes.toStdString();
        if (path.empty() || path.front() != '/')
            continue;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const QString label = space == std::string::npos
                                  ? QString()
                                  : QString::fromUtf8(line.substr(space + 1)).trimmed();
        // Without a label the folder's own name is shown, and if that comes out empty, the whole
        // path.
        const QString name = label.isEmpty() ? DisplayName(BaseName(path)) : label;
        bookmarks.push_back({name.isEmpty() ? DisplayPath(path) : name, path, TPlace::Bookmark});
    }
    return bookmarks;
}

std::vector<TPlace> FindPlaces(const std::string &Home, const std::string &User)
{
    const std::string config = ConfigFolder(Home);
    std::vector<TPlace> found =
        UserFolders(ReadSmallFile(JoinPath(config, "user-dirs.dirs")), Home);
    const std::size_t userFolders = found.size();
    for (TPlace &bookmark : Bookmarks(ReadSmallFile(JoinPath(config, "gtk-3.0/bookmarks")))) {
        const auto end = found.begin() + std::ptrdiff_t(userFolders);
        if (std::none_of(found.begin(), end,
                         [&](const TPlace &Place) { return Place.Path == bookmark.Path; }))
            found.push_back(std::move(bookmark));
    }
    std::vector<TPlace> places;
    for (TPlace &place : found)
        if (IsFolder(place.Path))
            places.push_back(std::move(place));
    for (const std::string &folder : {std::string("/media"), std::string("/mnt"),
                                      User.empty() ? std::string() : "/run/media/" + User})
        for (TPlace &drive : Drives(folder))
            places.push_back(std::move(drive));
    return places;
}
