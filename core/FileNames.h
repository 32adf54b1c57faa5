// core/: the text and its bytes, with no widget.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

// File names as the file system gives them, bytes, and as the open dialog shows them. No widget
// and no file system here.

// A name shown as UTF-8 when it is valid UTF-8, else as code page 950 where that decodes
// throughout, else in whichever of the two readings leaves fewer bad bytes, each bad byte shown
// as U+FFFD.
QString DisplayName(std::string_view Bytes);

// A byte path shown component by component as DisplayName shows names.
QString DisplayPath(std::string_view Path);

// Whether Name matches Pattern, where "*" stands for any run of characters and "?" for one;
// case is ignored, as in the file dialogs of the system the program was first made for.
bool MatchesPattern(const QString &Name, const QString &Pattern);

// Byte paths. Absolute paths here start with "/" and have no "." or ".." components.
std::string JoinPath(const std::string &Folder, std::string_view Name);
std::string ParentPath(const std::string &Path); // "/" for "/" and for "/a"
std::string BaseName(const std::string &Path);   // "" for "/"

// One component of a path being resolved: its bytes, and the text it was typed as, when typed.
struct TPathPart
{
    std::string Bytes;
    QString Typed;
    bool WasTyped = false;
};

// The parts of a typed path: from Folder (an absolute byte path) unless Typed starts with "/",
// or with "~" for Home; "." and ".." are taken away, ".." never above the root. The parts of
// Folder and Home keep their bytes; typed parts are UTF-8 until resolved.
std::vector<TPathPart> TypedPathParts(const std::string &Folder, const QString &Typed,
                                      const std::string &Home);

// "/" followed by the parts' bytes, separated by "/".
std::string PathOfParts(const std::vector<TPathPart> &Parts);
