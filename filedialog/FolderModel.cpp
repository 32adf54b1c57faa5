// filedialog/: the open dialog of our own.
#include "FolderModel.h"

#include "core/FileNames.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QStyle>

#include <algorithm>

// Keeps a folder's entries in two layers: all_ holds them in the order they arrived, and rows_
// lists the indexes of the shown ones in display order. New parts, filter changes and sorting
// alike build a new rows_ inside Rearrange, which moves the views' persistent indexes along with
// their entries. Before is the one order and IsListed the one filter, so entries merged in later
// fit those already there. Clear goes another way and empties both layers under a model reset.
TFolderModel::TFolderModel(QObject *Parent)
    : QAbstractTableModel(Parent),
      folderIcon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      fileIcon_(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
{
}

void TFolderModel::Clear()
{
    beginResetModel();
    // Both are emptied inside one reset: rows_ holds indexes into all_, and a row left behind
    // would point past its end.
    all_.clear();
    rows_.clear();
    endResetModel();
}

void TFolderModel::Add(std::vector<TFolderEntry> &&Entries)
{
    if (Entries.empty())
        return;
    std::vector<int> added;
    for (TFolderEntry &entry : Entries) {
        if (IsListed(entry, patterns_, showHidden_))
            added.push_back(int(all_.size()));
        all_.push_back(std::move(entry));
    }
    if (added.empty())
        return;
    auto before = [this](int Left, int Right) { return Before(Left, Right); };
    std::sort(added.begin(), added.end(), before);
    Rearrange([&](std::vector<int> &Rows) {
        std::vector<int> merged(Rows.size() + added.size());
        std::merge(Rows.begin(), Rows.end(), added.begin(), added.end(), merged.begin(), before);
        Rows = std::move(merged);
    });
}

void TFolderModel::SetPatterns(const QStringList &Patterns)
{
    // Refilter reads patterns_, so the new ones are set first and the old ones put back if it
    // throws. Otherwise Add would filter later parts by patterns that the rows shown do not
    // follow.
    const QStringList before = patterns_;
    patterns_ = Patterns;
    try {
        Refilter();
    } catch (...) {
        patterns_ = before; // the rows are as they were too
        throw;
    }
}

void TFolderModel::SetShowHidden(bool Show)
{
    const bool before = showHidden_;
    showHidden_ = Show;
    try {
        Refilter();
    } catch (...) {
        showHidden_ = before;
        throw;
    }
}

int TFolderModel::RowOfName(const std::string &Name) const
{
    // Compares the exact bytes, not the shown text, since different names can look alike.
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (all_[std::size_t(rows_[row])].Name == Name)
            return int(row);
    return -1;
}

int TFolderModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(rows_.size());
}

int TFolderModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TFolderModel::data(const QModelIndex &Index, int Role) const noexcept
{
    try {
        if (!Index.isValid() || std::size_t(Index.row()) >= rows_.size())
            return {};
        return Data(Entry(Index.row()), Index.column(), Role);
    } catch (...) {
        return {}; // an entry that cannot be shown now is drawn empty
    }
}

QVariant TFolderModel::Data(const TFolderEntry &Entry, int Column, int Role) const
{
    if (Role == Qt::DisplayRole || Role == Qt::EditRole) {
        switch (Column) {
        case NameColumn:
            return Entry.Shown;
        case SizeColumn:
            return Entry.IsFolder || !Entry.HasStat ? QString() : SizeText(Entry.Size);
        case ModifiedColumn:
            return Entry.HasStat ? TimeText(Entry.Modified) : QString();
        default:
            return {};
        }
    }
    if (Role == Qt::DecorationRole && Column == NameColumn)
        return Entry.IsFolder ? folderIcon_ : fileIcon_;
    if (Role == Qt::TextAlignmentRole && Column == SizeColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (Role == Qt::ToolTipRole && Column == NameColumn)
        return Entry.Shown;
    return {};
}

QVariant TFolderModel::headerData(int Section, Qt::Orientation Orientation, int Role) const noexcept
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    switch (Section) {
    case NameColumn:
        return QStringLiteral("Name");
    case SizeColumn:
        return QStringLiteral("Size");
    case ModifiedColumn:
        return QStringLiteral("Date Modified");
    default:
        return {};
    }
}

void TFolderModel::sort(int Column, Qt::SortOrder Order)
{
    CallGuarded([&] {
        sortColumn_ = Column;
        sortOrder_ = Order;
        Rearrange([this](std::vector<int> &Rows) {
            std::stable_sort(Rows.begin(), Rows.end(),
                             [this](int Left, int Right) { return Before(Left, Right); });
        });
    });
}

bool IsListed(const TFolderEntry &Entry, const QStringList &Patterns, bool ShowHidden)
{
    if (!ShowHidden && Entry.Name.front() == '.')
        return false;
    if (Entry.IsFolder || Patterns.isEmpty())
        return true;
    return std::any_of(Patterns.begin(), Patterns.end(), [&](const QString &Pattern) {
        return MatchesPattern(Entry.Shown, Pattern);
    });
}

bool TFolderModel::Before(int Left, int Right) const
{
    const TFolderEntry &left = all_[std::size_t(Left)];
    const TFolderEntry &right = all_[std::size_t(Right)];
    // Folders first, whichever the order.
    if (left.IsFolder != right.IsFolder)
        return left.IsFolder;
    // Descending swaps the two sides rather than negating the result, so an entry never sorts
    // before itself, as the sort algorithms demand. With size 10 on the left and 20 on the right,
    // descending asks 20 < 10, gets false, and the larger goes first.
    const TFolderEntry &first = sortOrder_ == Qt::AscendingOrder ? left : right;
    const TFolderEntry &second = sortOrder_ == Qt::AscendingOrder ? right : left;
    if (sortColumn_ == SizeColumn && first.Size != second.Size)
        return first.Size < second.Size;
    if (sortColumn_ == ModifiedColumn && first.Modified != second.Modified)
        return first.Modified < second.Modified;
    // Equal sizes or dates fall through to the case-folded name. The raw bytes decide last, so
    // names that differ only in case still get a fixed order.
    if (const int byKey = first.SortKey.compare(second.SortKey))
        return byKey < 0;
    return first.Name < second.Name;
}

template <class TChange> void TFolderModel::Rearrange(TChange &&Change)
{
    // However this ends, the views hear that the layout changed, or they would wait for it.
    struct TLayoutChanged
    {
        TFolderModel &Model;
        ~TLayoutChanged()
        {
            try {
                Q_EMIT Model.layoutChanged({}, QAbstractItemModel::VerticalSortHint);
            } catch (...) {
                // Out of memory in a view: it redraws at its next change.
            }
        }
    } layoutChanged{*this};
    // Sent before the persistent indexes are read: a view may make new ones while handling this
    // signal, and those must move too.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The new rows and where each kept index goes are made first: if that fails, nothing changed.
    std::vector<int> next = rows_;
    Change(next);
    const QModelIndexList kept = persistentIndexList();
    QModelIndexList moved;
    if (!kept.isEmpty()) {
        // Maps an entry's place in all_ to its new row, -1 if no longer shown. With four entries,
        // rows_ 2, 0, 3 and next 0, 3, rowOf is 0, -1, -1, 1: an index on row 2 held entry 3 and
        // goes to row 1, while one on row 0 held entry 2 and becomes invalid.
        std::vector<int> rowOf(all_.size(), -1);
        for (std::size_t row = 0; row < next.size(); ++row)
            rowOf[std::size_t(next[row])] = int(row);
        moved.reserve(kept.size());
        for (const QModelIndex &index : kept) {
            const int row = rowOf[std::size_t(rows_[std::size_t(index.row())])];
            moved << (row < 0 ? QModelIndex() : createIndex(row, index.column()));
        }
    }
    // Swapped only now, because the loop above looks the kept indexes up in the old rows.
    rows_.swap(next);
    if (!kept.isEmpty())
        changePersistentIndexList(kept, moved);
}

void TFolderModel::Refilter()
{
    Rearrange([this](std::vector<int> &Rows) {
        Rows.clear();
        for (std::size_t i = 0; i < all_.size(); ++i)
            if (IsListed(all_[i], patterns_, showHidden_))
                Rows.push_back(int(i));
        std::stable_sort(Rows.begin(), Rows.end(),
                         [this](int Left, int Right) { return Before(Left, Right); });
    });
}

QString SizeText(std::int64_t Bytes)
{
    if (Bytes == 1)
        return QStringLiteral("1 byte");
    // Counts in steps of 1024 with one decimal, so 1536 bytes read as 1.5 kB.
    return QLocale::c().formattedDataSize(Bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString TimeText(std::int64_t SecondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(SecondsSinceEpoch)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
