// filedialog/: the open dialog of our own.
#pragma once

#include "FolderLister.h"

#include <QDialog>
#include <QStringList>
#include <QStyle>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPushButton;
class QStringListModel;
class QToolButton;
class QTreeView;
class TFolderModel;

// One entry of the dialog's file-type list.
struct TFileDialogFilter
{
    QString Description;
    QStringList Patterns;
};

// The open dialog's window. It lists a folder from the names and stat() the system gives,
// reading it on a worker thread so that no folder freezes the window, and never opens a
// file. Names are shown as DisplayName shows them; picking an entry gives its exact bytes, and
// a typed name is resolved by ResolveTypedPath. Writes nothing.
class TFileDialog : public QDialog
{
public:
    // Start: the path confirmed last, or empty; WorkingFolder: where to start without one.
    TFileDialog(QWidget *Parent, std::vector<TFileDialogFilter> Filters, const std::string &Start,
                const std::string &WorkingFolder);
    ~TFileDialog() override;

    // The path confirmed, as the file system spells it.
    const std::string &FileName() const { return fileName_; }
    // The folder shown.
    const std::string &Folder() const { return folder_; }
    // Whether the folder shown has been read to its end.
    bool Listed() const { return listed_; }
    // Whether the places beyond home, the root and the working folder have been looked for.
    bool PlacesFound() const { return placesFound_; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    // What the name field holds when it was filled from a known path, so that confirming it
    // unchanged gives that path's bytes again.
    struct TPicked
    {
        QString Text;
        std::string Path;
        bool KnownKind = false;
        bool IsFolder = false;
    };

    void Build(const std::vector<TFileDialogFilter> &Filters);
    QWidget *BuildPlaces();
    void AddPlace(const QString &Name, const std::string &Path, QStyle::StandardPixmap Icon);
    void FitPlaces();
    QWidget *BuildList();
    void Connect();
    bool FilterEvent(QObject *Watched, QEvent *Event);

    void Enter(const std::string &Folder, bool FallBack = false);
    void OnListingPart(TListingPart Part);
    void SelectQuietly(const std::string &Name);
    void GoUp();
    void Confirm();
    void ConfirmPath(const std::string &Path, bool IsFolder);
    void Pick(const QModelIndex &Index);
    void Activate(const QModelIndex &Index);
    void ToggleHidden();
    void UpdateCompletion(const QString &Text);
    void SetCompletions(const QString &Prefix, const std::vector<TFolderEntry> &Entries);
    void ShowFolder();
    void ShowStatus();

    std::vector<TFileDialogFilter> filters_;
    std::string workingFolder_;
    std::string home_;
    std::string folder_;
    std::string fileName_;
    std::string selectWhenListed_; // an entry to make current once it is listed
    TPicked picked_;
    bool listed_ = false;
    bool placesFound_ = false;
    int listingError_ = 0;
    bool quiet_ = false; // the current entry changes without filling the name field
    std::optional<QString> completionFolder_; // the typed folder whose names complete

    TFolderModel *model_ = nullptr;
    QComboBox *lookIn_ = nullptr;
    QToolButton *up_ = nullptr;
    QListWidget *places_ = nullptr;
    QTreeView *list_ = nullptr;
    QLineEdit *name_ = nullptr;
    QComboBox *types_ = nullptr;
    QCheckBox *hidden_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *open_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QCompleter *completer_ = nullptr;
    QStringListModel *completions_ = nullptr;

    TJobSlot placesJob_;
    TJobSlot listing_;
    TJobSlot lookup_;
    TJobSlot completionListing_;
};
