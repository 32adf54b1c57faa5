// filedialog/: the open dialog of our own.
#pragma once

#include "FolderLister.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <deque>

// The entries of one folder for the open dialog's list: name, size and date, folders first,
// sorted by any column. Folders are always shown, files when they match one of the patterns,
// names starting with "." only when hidden files are shown. Entries arrive part by part while
// the folder is read; the current entry and the selection stay on their entries meanwhile.
class TFolderModel : public QAbstractTableModel
{
public:
    enum TColumn
    {
        NameColumn,
        SizeColumn,
        ModifiedColumn,
        ColumnCount
    };

    explicit TFolderModel(QObject *Parent = nullptr);

    void Clear();
    void Add(std::vector<TFolderEntry> &&Entries);
    void SetPatterns(const QStringList &Patterns);
    void SetShowHidden(bool Show);
    bool ShowHidden() const { return showHidden_; }
    const QStringList &Patterns() const { return patterns_; }

    const TFolderEntry &Entry(int Row) const { return all_[std::size_t(rows_[std::size_t(Row)])]; }
    // The row of the entry with these bytes, or -1 when it is not shown.
    int RowOfName(const std::string &Name) const;

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role) const noexcept override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const noexcept override;
    void sort(int Column, Qt::SortOrder Order) override;

private:
    bool Before(int Left, int Right) const;
    QVariant Data(const TFolderEntry &Entry, int Column, int Role) const;
    // Runs Change on a copy of rows_, which it reorders or refills, and takes the result,
    // keeping persistent indexes on their entries. When it fails, nothing changed; the views
    // hear the layout's end either way.
    template <class TChange> void Rearrange(TChange &&Change);
    void Refilter();

    std::deque<TFolderEntry> all_; // grows without moving what it holds
    std::vector<int> rows_;        // shown entries, indexes into all_, in order
    QStringList patterns_;
    bool showHidden_ = false;
    int sortColumn_ = NameColumn;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QIcon folderIcon_;
    QIcon fileIcon_;
};

// Whether a list with these patterns shows the entry.
bool IsListed(const TFolderEntry &Entry, const QStringList &Patterns, bool ShowHidden);

// How the list shows a size and a time, the same in every locale.
QString SizeText(std::int64_t Bytes);
QString TimeText(std::int64_t SecondsSinceEpoch);
