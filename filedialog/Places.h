// filedialog/: the open dialog of our own.
#pragma once

#include <QString>

#include <string>
#include <vector>

// The folders the open dialog offers on its left, besides home, the root and the working
// folder, as the desktop offers them: the user's folders as the desktop's user-folders file
// names them, the file manager's bookmarks, and the drives mounted under /media, /mnt and
// /run/media/<user>. Only folders that exist are offered. Nothing is written to learn them,
// and nothing is read but those two files and the three folders' names.
struct TPlace
{
    QString Name;
    std::string Path;
    enum TKind
    {
        Desktop,
        UserFolder,
        Bookmark,
        Drive
    } Kind = UserFolder;
};

// Where the desktop keeps its settings: $XDG_CONFIG_HOME when it is an absolute path, else
// Home/.config.
std::string ConfigFolder(const std::string &Home);

// The user's Desktop, Documents and Downloads as the lines of a user-folders file name them
// ("XDG_DESKTOP_DIR=\"$HOME/Desktop\""), each in Home under its usual name where the file
// names none. A folder named as Home itself is one the user turned off.
std::vector<TPlace> UserFolders(const std::string &Text, const std::string &Home);

// The folders of a bookmarks file's lines: a file: address, then a label or none.
// FindPlaces leaves out a bookmark of a user's folder already offered.
std::vector<TPlace> Bookmarks(const std::string &Text);

// Whether the entry Name of the folder open as FolderFd, of the Type readdir gave it, is a folder
// or a link to one. A folder is taken at its word, without looking into it: a drive on a stalled
// server must not hold up the dialog. Only a link, or an entry of a file system that gives no
// types, is asked of stat.
bool IsFolderEntry(int FolderFd, const char *Name, unsigned char Type);

// Blocking, for a job's work: the folders right below Folder, as drives, in name order.
std::vector<TPlace> Drives(const std::string &Folder);

// Blocking, for a job's work: the places of this user, those that exist.
std::vector<TPlace> FindPlaces(const std::string &Home, const std::string &User);
