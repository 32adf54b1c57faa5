// filedialog/: the open dialog of our own.
#include "FileDialog.h"

#include "FolderModel.h"
#include "Places.h"
#include "core/FileNames.h"
#include "widgets/Guard.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <limits>

#include <pwd.h>
#include <unistd.h>

namespace {

// Lets the user move through folders, pick or type a name, and leave with a file's path in
// fileName_. The constructor builds the widgets, connects them and calls Enter, which empties the
// list and starts a listing whose parts come back to OnListingPart. Slow file system work runs in
// background jobs that are given copies of the state they need. picked_ ties the text in the name
// field to a real path, so Confirm can tell an untouched pick from a typed name. ConfirmPath
// stores a file's path and accepts the dialog.
constexpr int PathRole = Qt::UserRole;

// Connects a signal to a handler that runs through the layer's guard.
template <class TSender, class TSignal, class THandler>
void ConnectGuarded(TSender *Sender, TSignal Signal, QObject *Context, THandler Handler)
{
    QObject::connect(Sender, Signal, Context,
                     [Handler](auto &&...Args) { CallGuarded([&] { Handler(Args...); }); });
}

// Runs Change, which lists the folder anew as Control now says; when it fails, the list is as
// it was, and Undo sets Control back, quietly, to say so before the error goes on.
template <class TChange, class TUndo>
void ChangeOrUndo(QWidget *Control, TChange &&Change, TUndo &&Undo)
{
    try {
        Change();
    } catch (...) {
        const QSignalBlocker quiet(Control);
        Undo();
        throw;
    }
}

std::string HomeFolder()
{
    // A relative or empty HOME is passed over, and the user database is asked instead.
    if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // getpwuid's record lies in storage that a later call may overwrite; returning a std::string
    // copies the path out of it.
    if (const passwd *user = getpwuid(getuid()); user && user->pw_dir)
        return user->pw_dir;
    return "/";
}

// The path from Folder to Path, when Path lies below Folder; else Path itself.
std::string RelativePath(const std::string &Folder, const std::string &Path)
{
    // The comparison covers at most the first prefix.size() bytes of Path, so a Path shorter than
    // the prefix differs from it and comes back whole.
    const std::string prefix = JoinPath(Folder, "");
    return Path.compare(0, prefix.size(), prefix) == 0 ? Path.substr(prefix.size()) : Path;
}

QString ErrorText(int Error)
{
    // strerrordesc_np: the English text, whatever the locale.
    const char *description = strerrordesc_np(Error);
    return QStringLiteral("This folder cannot be read: %1.")
        .arg(description ? QString::fromUtf8(description).toLower() : QString::number(Error));
}

std::string UserName()
{
    const passwd *user = getpwuid(getuid());
    return user && user->pw_name ? user->pw_name : "";
}

// An icon drawn at exactly Size, the style's smaller ones centred in it, so that every place's
// name starts at the same x.
QIcon SquareIcon(const QIcon &Icon, QSize Size)
{
    QPixmap square(Size);
    square.fill(Qt::transparent);
    // QIcon does not scale a picture up, so the pixmap may be smaller than asked. A 16-pixel icon
    // asked for at 22 is drawn at (22 - 16) / 2 = 3 from the left and the top.
    const QPixmap drawn = Icon.pixmap(Size);
    const QSize shown = drawn.deviceIndependentSize().toSize();
    QPainter painter(&square);
    painter.drawPixmap((Size.width() - shown.width()) / 2, (Size.height() - shown.height()) / 2,
                       drawn);
    return QIcon(square);
}

// A screen reader says a choice's value by the item of its list that is selected: the current
// item is kept selected, as the toolkit's own list has it once it has been opened. A reader that
// names a labelled choice by its label alone hears it there too: the label's accessible name
// carries the current item.
void SelectCurrentItem(QComboBox *Combo)
{
    const QModelIndex current =
        Combo->model()->index(Combo->currentIndex(), Combo->modelColumn(), Combo->rootModelIndex());
    Combo->view()->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    for (QLabel *label : Combo->window()->findChildren<QLabel *>())
        if (label->buddy() == Combo)
            label->setAccessibleName(label->text().remove(u'&') + u' ' + Combo->currentText());
}

QLabel *LabelFor(const QString &Text, QWidget *Buddy)
{
    auto *label = new QLabel(Text);
    label->setBuddy(Buddy);
    return label;
}

} // namespace

TFileDialog::TFileDialog(QWidget *Parent, std::vector<TFileDialogFilter> Filters,
                         const std::string &Start, const std::string &WorkingFolder)
    : QDialog(Parent), filters_(std::move(Filters)), workingFolder_(WorkingFolder),
      home_(HomeFolder())
{
    setObjectName(QStringLiteral("openDialog"));
    setWindowTitle(QStringLiteral("Open"));
    setAccessibleName(QStringLiteral("Open"));
    // Resized by its frame: a size grip is a control a screen reader can neither name nor use.
    Build(filters_);
    // Must follow Build: it uses the widgets and the list's selection model, which setModel
    // creates. Filling the type combo in Build changes its index before any handler is attached,
    // so BuildList applies the first filter itself.
    Connect();
    // Room for as many names on a denser screen, whose font is larger.
    resize(620 * logicalDpiX() / 96, 420 * logicalDpiY() / 96);
    if (Start.empty()) {
        Enter(workingFolder_);
    } else {
        // The kind of Start is marked as not known, so confirming the name unchanged sends Confirm
        // to look it up on a worker. The path is kept beside the text, so that lookup uses Start
        // itself and not a path rebuilt from the field.
        picked_ = {DisplayName(BaseName(Start)), Start, false, false};
        name_->setText(picked_.Text);
        // Enter leaves this name alone; the row is selected when a part of the listing brings it.
        selectWhenListed_ = BaseName(Start);
        Enter(ParentPath(Start), true);
    }
    // With the whole name selected, the first key typed replaces it.
    name_->selectAll();
    name_->setFocus();
}

TFileDialog::~TFileDialog() = default;

void TFileDialog::Build(const std::vector<TFileDialogFilter> &Filters)
{
    // The folder shown and those above it, to go to: a choice, not a field to type in.
    lookIn_ = new QComboBox;
    lookIn_->setObjectName(QStringLiteral("lookInField"));
    lookIn_->setAccessibleName(QStringLiteral("Look in"));
    lookIn_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lookIn_->setMinimumContentsLength(20);
    lookIn_->installEventFilter(this);
    up_ = new QToolButton;
    up_->setObjectName(QStringLiteral("upButton"));
    up_->setAccessibleName(QStringLiteral("Parent folder"));
    up_->setToolTip(QStringLiteral("Parent folder (Backspace)"));
    up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    up_->setAutoRaise(true);

    auto *lists = new QHBoxLayout;
    lists->addWidget(BuildPlaces());
    lists->addWidget(BuildList(), 1);

    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("fileNameField"));
    name_->setAccessibleName(QStringLiteral("File name"));
    // Any length: a name the system refuses is reported by the load, not cut here.
    name_->setMaxLength(std::numeric_limits<int>::max());
    completions_ = new QStringListModel(this);
    completer_ = new QCompleter(completions_, this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    name_->setCompleter(completer_);
    completer_->popup()->installEventFilter(this);

    types_ = new QComboBox;
    types_->setObjectName(QStringLiteral("fileTypeCombo"));
    types_->setAccessibleName(QStringLiteral("Files of type"));
    for (const TFileDialogFilter &filter : Filters)
        types_->addItem(filter.Description);
    hidden_ = new QCheckBox(QStringLiteral("Show &hidden files"));
    hidden_->setObjectName(QStringLiteral("hiddenCheck"));
    hidden_->setAccessibleName(QStringLiteral("Show hidden files"));
    hidden_->setToolTip(QStringLiteral("Ctrl+H"));
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("statusLabel"));
    status_->setAccessibleName(QStringLiteral("Status"));

    open_ = new QPushButton(QStringLiteral("&Open"));
    open_->setObjectName(QStringLiteral("openButton"));
    open_->setAccessibleName(QStringLiteral("Open"));
    open_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setAccessibleName(QStringLiteral("Cancel"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(LabelFor(QStringLiteral("Look &in:"), lookIn_), 0, 0);
    grid->addWidget(lookIn_, 0, 1);
    grid->addWidget(up_, 0, 2);
    grid->addLayout(lists, 1, 0, 1, 3);
    grid->addWidget(LabelFor(QStringLiteral("File &name:"), name_), 2, 0);
    grid->addWidget(name_, 2, 1);
    grid->addWidget(open_, 2, 2);
    grid->addWidget(LabelFor(QStringLiteral("Files of &type:"), types_), 3, 0);
    grid->addWidget(types_, 3, 1);
    grid->addWidget(cancel_, 3, 2);
    grid->addWidget(hidden_, 4, 0);
    grid->addWidget(status_, 4, 1, 1, 2);
    grid->setRowStretch(1, 1);
    SelectCurrentItem(types_);

    // Top to bottom, as the toolkit's own dialog goes: the list comes right before the name.
    setTabOrder(lookIn_, up_);
    setTabOrder(up_, places_);
    setTabOrder(places_, list_);
    setTabOrder(list_, name_);
    setTabOrder(name_, open_);
    setTabOrder(open_, types_);
    setTabOrder(types_, cancel_);
    setTabOrder(cancel_, hidden_);
}

QWidget *TFileDialog::BuildPlaces()
{
    places_ = new QListWidget;
    places_->setObjectName(QStringLiteral("placesList"));
    places_->setAccessibleName(QStringLiteral("Places"));
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, places_);
    places_->setIconSize(QSize(icon, icon));
    // The list is as wide as its names, up to a limit; a longer one is cut short, with the
    // whole path in its tool tip.
    places_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    places_->setTextElideMode(Qt::ElideRight);
    AddPlace(QStringLiteral("Home"), home_, QStyle::SP_DirHomeIcon);
    AddPlace(QStringLiteral("Root"), "/", QStyle::SP_DriveHDIcon);
    AddPlace(QStringLiteral("Working folder"), workingFolder_, QStyle::SP_DirIcon);
    FitPlaces();
    // The other places are looked for away from the window: a bookmark may name a folder on a
    // stalled server.
    placesJob_.Start(this, [this, home = home_, user = UserName()](TBackgroundJob &Job) {
        std::vector<TPlace> places = FindPlaces(home, user);
        Job.Report([this, places = std::move(places)] {
            for (const TPlace &place : places)
                AddPlace(place.Name, place.Path,
                         place.Kind == TPlace::Drive     ? QStyle::SP_DriveHDIcon
                         : place.Kind == TPlace::Desktop ? QStyle::SP_DesktopIcon
                                                         : QStyle::SP_DirIcon);
            FitPlaces();
            placesFound_ = true;
        });
    });
    places_->installEventFilter(this);
    return places_;
}

void TFileDialog::AddPlace(const QString &Name, const std::string &Path,
                           QStyle::StandardPixmap Icon)
{
    auto *item = new QListWidgetItem(SquareIcon(style()->standardIcon(Icon), places_->iconSize()),
                                     Name, places_);
    // Kept as bytes, since a path on Linux need not be valid UTF-8 and might not survive a trip
    // through QString. Both the click handler and Enter in FilterEvent read it back from here.
    item->setData(PathRole, QByteArray::fromStdString(Path));
    item->setToolTip(DisplayPath(Path));
}

void TFileDialog::FitPlaces()
{
    const int frame = 2 * places_->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, places_);
    // Room for the vertical scroll bar is counted even while none shows, so names are not covered
    // when more places bring it up. With names 180 wide, a frame of 1 and a bar of 14 this gives
    // 196; an average character of 7 sets the limit at 224, so the list becomes 196 wide.
    const int widest = places_->sizeHintForColumn(0) + frame + scrollBar;
    const int most = places_->fontMetrics().averageCharWidth() * 32;
    places_->setFixedWidth(std::min(widest, most));
}

QWidget *TFileDialog::BuildList()
{
    model_ = new TFolderModel(this);
    model_->SetPatterns(filters_.empty() ? QStringList() : filters_.front().Patterns);
    list_ = new QTreeView;
    list_->setObjectName(QStringLiteral("fileList"));
    list_->setAccessibleName(QStringLiteral("Files"));
    list_->setModel(model_);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    // Lets the view measure one row and take the rest to be alike, which matters in a folder of
    // many files.
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setSortingEnabled(true);
    // Turning sorting on sorts at once by whatever column the header marks, so the order by name
    // is set right after it.
    list_->sortByColumn(TFolderModel::NameColumn, Qt::AscendingOrder);
    QHeaderView *header = list_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TFolderModel::NameColumn, QHeaderView::Stretch);
    const QFontMetrics metrics = list_->fontMetrics();
    // Size and date columns take their width from a sample text in the list's font; the name
    // column stretches over what is left.
    header->resizeSection(TFolderModel::SizeColumn,
                          metrics.horizontalAdvance(QStringLiteral("000.0 MB")) + 24);
    header->resizeSection(TFolderModel::ModifiedColumn,
                          metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 24);
    list_->installEventFilter(this);
    return list_;
}

void TFileDialog::Connect()
{
    ConnectGuarded(up_, &QToolButton::clicked, this, [this](bool) { GoUp(); });
    ConnectGuarded(open_, &QPushButton::clicked, this, [this](bool) { Confirm(); });
    ConnectGuarded(cancel_, &QPushButton::clicked, this, [this](bool) { reject(); });
    ConnectGuarded(lookIn_, &QComboBox::activated, this, [this](int Index) {
        if (Index > 0)
            Enter(lookIn_->itemData(Index).toByteArray().toStdString());
    });
    ConnectGuarded(places_, &QListWidget::itemClicked, this, [this](QListWidgetItem *Item) {
        Enter(Item->data(PathRole).toByteArray().toStdString());
    });
    ConnectGuarded(list_, &QTreeView::doubleClicked, this,
                   [this](const QModelIndex &Index) { Activate(Index); });
    ConnectGuarded(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex &Current, const QModelIndex &) { Pick(Current); });
    ConnectGuarded(types_, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (Index >= 0 && std::size_t(Index) < filters_.size())
            ChangeOrUndo(
                types_, [&] { model_->SetPatterns(filters_[std::size_t(Index)].Patterns); },
                [&] {
                    const auto shown = std::find_if(
                        filters_.begin(), filters_.end(), [&](const TFileDialogFilter &Filter) {
                            return Filter.Patterns == model_->Patterns();
                        });
                    types_->setCurrentIndex(int(shown - filters_.begin()));
                    SelectCurrentItem(types_);
                });
        completionFolder_.reset();
        SelectCurrentItem(types_);
    });
    ConnectGuarded(hidden_, &QCheckBox::toggled, this, [this](bool Show) {
        ChangeOrUndo(
            hidden_, [&] { model_->SetShowHidden(Show); }, [&] { hidden_->setChecked(!Show); });
        completionFolder_.reset();
    });
    ConnectGuarded(name_, &QLineEdit::textEdited, this,
                   [this](const QString &Text) { UpdateCompletion(Text); });
    auto *toggleHidden = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    ConnectGuarded(toggleHidden, &QShortcut::activated, this, [this] { hidden_->toggle(); });
    auto *up = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
    ConnectGuarded(up, &QShortcut::activated, this, [this] { GoUp(); });
    auto *location = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    ConnectGuarded(location, &QShortcut::activated, this, [this] {
        name_->setFocus();
        name_->selectAll();
    });
}

bool TFileDialog::eventFilter(QObject *Watched, QEvent *Event)
{
    bool handled = false;
    CallGuarded([&] { handled = FilterEvent(Watched, Event); });
    return handled;
}

// Enter and Backspace in the lists act here; left to the dialog, Enter would press Open.
bool TFileDialog::FilterEvent(QObject *Watched, QEvent *Event)
{
    if (Event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(Event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (Watched == list_ && enter) {
        Activate(list_->currentIndex());
        return true;
    }
    if (Watched == list_ && key->key() == Qt::Key_Backspace) {
        GoUp();
        return true;
    }
    // Enter with no completion chosen confirms the name as typed.
    if (Watched == completer_->popup() && enter && !completer_->popup()->currentIndex().isValid()) {
        Confirm();
        return true;
    }
    // The folder shown can be copied, as from a field.
    if (Watched == lookIn_ && key->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(lookIn_->currentText());
        return true;
    }
    if (Watched == places_ && enter) {
        if (QListWidgetItem *item = places_->currentItem())
            Enter(item->data(PathRole).toByteArray().toStdString());
        return true;
    }
    return false;
}

void TFileDialog::Enter(const std::string &Folder, bool FallBack)
{
    // A name picked in another folder is now a name typed in this one.
    if (!picked_.Path.empty() && ParentPath(picked_.Path) != Folder)
        picked_ = {};
    folder_ = Folder;
    listed_ = false;
    listingError_ = 0;
    completionFolder_.reset();
    lookup_.Cancel();
    {
        const QSignalBlocker quiet(list_->selectionModel());
        model_->Clear();
    }
    ShowFolder();
    ShowStatus();
    listing_.Start(this, [this, Folder, FallBack](TBackgroundJob &Job) {
        ListFolder(Job, Folder, FallBack,
                   [this](TListingPart Part) { OnListingPart(std::move(Part)); });
    });
}

void TFileDialog::OnListingPart(TListingPart Part)
{
    if (Part.Folder != folder_) {
        // The folder asked for is gone; the nearest one above it is shown, and the name field
        // holds the rest of the path, so that confirming it gives the same path.
        folder_ = Part.Folder;
        ShowFolder();
        if (!picked_.Path.empty() && name_->text() == picked_.Text) {
            // For /a/b/c.txt with /a/b gone and /a shown, the field becomes b/c.txt. picked_.Text
            // changes with it, so Confirm still finds the text untouched and uses the full path. A
            // name the user has edited meanwhile is left as it is.
            picked_.Text = DisplayPath(RelativePath(folder_, picked_.Path));
            name_->setText(picked_.Text);
            name_->selectAll();
        }
        // The awaited name was to be found in the missing folder, not in the one now shown.
        selectWhenListed_.clear();
    }
    // Added before the selection below, so that a name arriving in this very part is found.
    model_->Add(std::move(Part.Entries));
    if (completionFolder_ && completionFolder_->isEmpty())
        completionFolder_.reset(); // the names to complete have grown
    if (!selectWhenListed_.empty())
        SelectQuietly(selectWhenListed_);
    if (Part.Done) {
        listed_ = true;
        listingError_ = Part.Error;
        // The listing is complete, so a name not found by now is no longer waited for.
        selectWhenListed_.clear();
    }
    ShowStatus();
}

void TFileDialog::SelectQuietly(const std::string &Name)
{
    // A negative row means the name has not arrived yet; it stays in selectWhenListed_ for the
    // next part.
    const int row = model_->RowOfName(Name);
    if (row < 0)
        return;
    // Name may refer to this very string, so it must not be read after this line. Clearing it also
    // keeps later parts from pulling the selection back once the user has moved it.
    selectWhenListed_.clear();
    // Makes Pick ignore the change, so the name field keeps its text. A flag and not a signal
    // blocker, because the view needs the selection model's signals to draw the new current row.
    quiet_ = true;
    list_->setCurrentIndex(model_->index(row, TFolderModel::NameColumn));
    list_->scrollTo(list_->currentIndex());
    quiet_ = false;
}

void TFileDialog::ShowFolder()
{
    const QSignalBlocker quiet(lookIn_);
    lookIn_->clear();
    for (std::string folder = folder_;;) {
        lookIn_->addItem(DisplayPath(folder), QByteArray::fromStdString(folder));
        std::string parent = ParentPath(folder);
        if (parent == folder || folder.empty())
            break;
        folder = std::move(parent);
    }
    lookIn_->setCurrentIndex(0);
    SelectCurrentItem(lookIn_);
}

void TFileDialog::ShowStatus()
{
    if (listingError_)
        status_->setText(ErrorText(listingError_));
    else if (!listed_)
        status_->setText(QStringLiteral("Reading the folder… %1 shown").arg(model_->rowCount()));
    else
        status_->clear();
}

void TFileDialog::GoUp()
{
    if (folder_ == "/")
        return;
    // Taken before Enter changes folder_. Going up from /a/b shows /a and, once its row arrives,
    // selects b.
    const std::string child = BaseName(folder_);
    Enter(ParentPath(folder_));
    selectWhenListed_ = child;
}

void TFileDialog::Pick(const QModelIndex &Index)
{
    if (quiet_ || !Index.isValid())
        return;
    const TFolderEntry &entry = model_->Entry(Index.row());
    // The field shows the entry's display text while the path is built from its real name. The
    // listing has already told the kind, so it is marked as known and Confirm needs no lookup.
    picked_ = {entry.Shown, JoinPath(folder_, entry.Name), true, entry.IsFolder};
    name_->setText(picked_.Text);
}

void TFileDialog::Activate(const QModelIndex &Index)
{
    if (!Index.isValid())
        return;
    // This refers into the model, which Enter empties; the joined path and the kind are passed on
    // as values of their own.
    const TFolderEntry &entry = model_->Entry(Index.row());
    ConfirmPath(JoinPath(folder_, entry.Name), entry.IsFolder);
}

void TFileDialog::Confirm()
{
    completer_->popup()->hide();
    const QString text = name_->text();
    if (text.isEmpty())
        return;
    if (text == picked_.Text && !picked_.Path.empty() && picked_.KnownKind)
        return ConfirmPath(picked_.Path, picked_.IsFolder);
    // Looking the name up may wait on the file system: on a worker thread.
    const std::string folder = folder_;
    const std::string home = home_;
    const std::string known = text == picked_.Text ? picked_.Path : std::string();
    lookup_.Start(this, [this, folder, home, known, text](TBackgroundJob &Job) {
        TResolvedPath resolved = known.empty() ? ResolveTypedPath(folder, text, home)
                                               : TResolvedPath{known, IsFolderPath(known)};
        Job.Report([this, resolved] { ConfirmPath(resolved.Path, resolved.IsFolder); });
    });
}

void TFileDialog::ConfirmPath(const std::string &Path, bool IsFolder)
{
    if (!IsFolder) {
        // Set before accept(), which ends the dialog and lets its caller go on to read the result.
        fileName_ = Path;
        accept();
        return;
    }
    picked_ = {};
    name_->clear();
    Enter(Path);
}

void TFileDialog::UpdateCompletion(const QString &Text)
{
    const QString prefix = Text.left(Text.lastIndexOf(QLatin1Char('/')) + 1);
    if (completionFolder_ == prefix)
        return;
    completionFolder_ = prefix;
    if (prefix.isEmpty()) {
        std::vector<TFolderEntry> shown;
        shown.reserve(std::size_t(model_->rowCount()));
        for (int row = 0; row < model_->rowCount(); ++row)
            shown.push_back(model_->Entry(row));
        SetCompletions(prefix, shown);
        return;
    }
    completions_->setStringList({});
    const std::string folder = folder_;
    const std::string home = home_;
    const QStringList patterns = model_->Patterns();
    const bool showHidden = model_->ShowHidden();
    completionListing_.Start(this, [=, this](TBackgroundJob &Job) {
        const TResolvedPath resolved = ResolveTypedPath(folder, prefix, home);
        auto entries = std::make_shared<std::vector<TFolderEntry>>();
        ListFolder(Job, resolved.Path, false, [=, this](TListingPart Part) {
            for (TFolderEntry &entry : Part.Entries)
                if (IsListed(entry, patterns, showHidden))
                    entries->push_back(std::move(entry));
            if (Part.Done && completionFolder_ == prefix)
                SetCompletions(prefix, *entries);
        });
    });
}

void TFileDialog::SetCompletions(const QString &Prefix, const std::vector<TFolderEntry> &Entries)
{
    QStringList names;
    names.reserve(qsizetype(Entries.size()));
    // The completer compares whole field texts, so each name carries the typed prefix. A folder
    // ends in a slash, so typing on after choosing it completes inside that folder.
    for (const TFolderEntry &entry : Entries)
        names << Prefix + entry.Shown + (entry.IsFolder ? QStringLiteral("/") : QString());
    completions_->setStringList(names); // in the list's order: sorting would hold up the window
    // The names may arrive after the user has left the field or changed its text, when a popup
    // would be out of place.
    if (name_->hasFocus() && name_->text().startsWith(Prefix))
        completer_->complete();
}
