#include "FileNames.h"

#include "CodePage.h"

#include <QStringList>

namespace {

// UTF-8 with each byte that starts no valid sequence shown as U+FFFD; counts those bytes.
QString DecodeUtf8Marked(std::string_view bytes, int &bad)
{
    QString shown;
    shown.reserve(qsizetype(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        char32_t code = 0;
        std::size_t length = c < 0x80 ? 1 : Utf8SequenceAt(bytes, i, code);
        if (length == 1) {
            shown += QChar(c);
        } else if (length > 1) {
            shown += QString::fromUcs4(&code, 1);
        } else {
            shown += QChar::ReplacementCharacter;
            ++bad;
            length = 1;
        }
        i += length;
    }
    return shown;
}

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
    QString utf8 = DecodeUtf8Marked(Bytes, badUtf8);
    if (badUtf8 == 0)
        return utf8;
    QString big5 = DecodeCodePage950(Bytes);
    const auto badBig5 = int(big5.count(QChar::ReplacementCharacter));
    return badBig5 < badUtf8 ? big5 : utf8;
}

QString DisplayPath(std::string_view Path)
{
    QString shown;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = Path.find('/', start);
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
        if (p < Pattern.size() && Pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = n;
        } else if (p < Pattern.size() && (Pattern[p] == QLatin1Char('?') ||
                                          Pattern[p].toCaseFolded() == Name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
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
    if (rest == QStringLiteral("~") || rest.startsWith(QStringLiteral("~/"))) {
        AddBytePath(parts, Home);
        rest.remove(0, 1);
    } else if (!rest.startsWith(QLatin1Char('/'))) {
        AddBytePath(parts, Folder);
    }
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
