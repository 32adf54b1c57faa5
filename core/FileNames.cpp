// core/: the text and its bytes, with no widget.
#include "FileNames.h"

#include "Characters.h"

#include <QStringList>

namespace {

// The bytes read in the encoding, with each byte that is no character of it shown as U+FFFD;
// counts those bytes.
QString DecodeMarked(std::string_view bytes, TTextEncoding encoding, int &bad)
{
    const TCharacterReader reader(encoding);
    QString shown;
    shown.reserve(qsizetype(bytes.size()));
    // Each turn steps by the Length the reader reports, for bad bytes too, so a Length of 0 would
    // never end the loop.
    for (std::size_t i = 0; i < bytes.size();) {
        const TCharacter character = reader.At(bytes, i);
        if (character.Valid) {
            shown += QString::fromUcs4(&character.Code, 1);
        } else {
            shown += QChar::ReplacementCharacter;
            ++bad;
        }
        i += character.Length;
    }
    return shown;
}

// Applies one typed component to the parts so far. Empty ones, from "//" or a trailing "/", change
// nothing; ".." drops the last part, even one that came from Folder or Home.
void AddTyped(std::vector<TPathPart> &parts, const QString &typed)
{
    if (typed.isEmpty() || typed == QStringLiteral("."))
        return;
    if (typed == QStringLiteral("..")) {
        if (!parts.empty())
            parts.pop_back();
        return;
    }
    parts.push_back({typed.toStdString(), typed, true});
}

// Runs of "/" give no empty parts: "/a//b/" adds "a" and "b". Unlike AddTyped, it keeps "." and
// ".." as they are, so the path must have none.
void AddBytePath(std::vector<TPathPart> &parts, const std::string &path)
{
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back({path.substr(start, end - start), {}, false});
        start = end + 1;
    }
}

} // namespace

QString DisplayName(std::string_view Bytes)
{
    int badUtf8 = 0;
    QString utf8 = DecodeMarked(Bytes, TTextEncoding::Utf8, badUtf8);
    if (badUtf8 == 0)
        return utf8;
    int badBig5 = 0;
    QString big5 = DecodeMarked(Bytes, TTextEncoding::CodePage950, badBig5);
    // A tie goes to UTF-8: two bad bytes in each reading still show the UTF-8 one.
    return badBig5 < badUtf8 ? big5 : utf8;
}

QString DisplayPath(std::string_view Path)
{
    QString shown;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = Path.find('/', start);
        // At the last component end is npos, and substr cuts the oversized count down to what is
        // left. Each component picks its own encoding, so one path can mix both.
        shown += DisplayName(Path.substr(start, end - start));
        if (end == std::string_view::npos)
            return shown;
        shown += QLatin1Char('/');
        start = end + 1;
    }
}

bool MatchesPattern(const QString &Name, const QString &Pattern)
{
    // Backtracking to the last "*" only: linear enough for names, and exact.
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (n < Name.size()) {
        // Tested before the plain comparison, or a "*" in Name would use up the pattern's "*" as
        // an ordinary character.
        if (p < Pattern.size() && Pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (p < Pattern.size() && (Pattern[p] == QLatin1Char('?') ||
                                          Pattern[p].toCaseFolded() == Name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // On a mismatch the last "*" takes one more character. "aab" against "*ab" fails at
            // the second "a", goes back with resume at 1, and then matches "ab".
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Name is used up, so only "*" may remain: "a" matches "a*" but not "a?".
    while (p < Pattern.size() && Pattern[p] == QLatin1Char('*'))
        ++p;
    return p == Pattern.size();
}

std::string JoinPath(const std::string &Folder, std::string_view Name)
{
    std::string path = Folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += Name;
    return path;
}

std::string ParentPath(const std::string &Path)
{
    const std::size_t slash = Path.rfind('/');
    // "/a" has its slash at 0, where substr would give an empty path.
    if (slash == std::string::npos || slash == 0)
        return "/";
    return Path.substr(0, slash);
}

std::string BaseName(const std::string &Path)
{
    const std::size_t slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::vector<TPathPart> TypedPathParts(const std::string &Folder, const QString &Typed,
                                      const std::string &Home)
{
    std::vector<TPathPart> parts;
    QString rest = Typed;
    // "~x" is an ordinary name under Folder.
    if (rest == QStringLiteral("~") || rest.startsWith(QStringLiteral("~/"))) {
        AddBytePath(parts, Home);
        // "~/x" becomes "/x"; the empty component before the slash is skipped by AddTyped, so x
        // lands under Home.
        rest.remove(0, 1);
    } else if (!rest.startsWith(QLatin1Char('/'))) {
        AddBytePath(parts, Folder);
    }
    // An empty Typed splits into one empty component, which leaves Folder itself.
    for (const QString &typed : rest.split(QLatin1Char('/')))
        AddTyped(parts, typed);
    return parts;
}

std::string PathOfParts(const std::vector<TPathPart> &Parts)
{
    if (Parts.empty())
        return "/";
    std::string path;
    for (const TPathPart &part : Parts)
        path += '/' + part.Bytes;
    return path;
}
