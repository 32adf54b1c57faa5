// core/: the text and its bytes, with no widget.
#include "FileNames.h"

#include "Characters.h"

#include <QStringList>

namespace {

// The bytes read in the encoding, with each byte that is no character of it shown as U+FFFD;
// counts those bytes.
QString DecodeMarked(std::string_view Bytes, TTextEncoding Encoding, int &Bad)
{
    const TCharacterReader reader(Encoding);
    QString shown;
    shown.reserve(qsizetype(Bytes.size()));
    for (std::size_t i = 0; i < Bytes.size();) {
        const TCharacter character = reader.At(Bytes, i);
        if (character.Valid) {
            shown += QString::fromUcs4(&character.Code, 1);
        } else {
            shown += QChar::ReplacementCharacter;
            ++Bad;
        }
        i += character.Length;
    }
    return shown;
}

void AddTyped(std::vector<TPathPart> &Parts, const QString &Typed)
{
    if (Typed.isEmpty() || Typed == QStringLiteral("."))
        return;
    if (Typed == QStringLiteral("..")) {
        if (!Parts.empty())
            Parts.pop_back();
        return;
    }
    Parts.push_back({Typed.toStdString(), Typed, true});
}

void AddBytePath(std::vector<TPathPart> &Parts, const std::string &Path)
{
    std::size_t start = 0;
    while (start < Path.size()) {
        std::size_t end = Path.find('/', start);
        if (end == std::string::npos)
            end = Path.size();
        if (end > start)
            Parts.push_back({Path.substr(start, end - start), {}, false});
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
