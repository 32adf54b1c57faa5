// components/: the component layer the program names.
#include "Application.h"

#include "Form.h"
#include "core/AppTitle.h"
#include "core/TextFile.h"
#include "widgets/Guard.h"
#include "widgets/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QSettings>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ExecutableFileName()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "Project1";
    return std::string(path, size_t(length));
}

TStartState StartStateFrom(int Argc, char **Argv)
{
    TStartState state = TStartState::Normal;
    for (int i = 1; i < Argc; ++i) {
        if (std::strcmp(Argv[i], "-iconic") == 0)
            state = TStartState::Minimized;
        else if (std::strcmp(Argv[i], "-maximized") == 0)
            state = TStartState::Maximized;
    }
    return state;
}

// The program writes nothing: the toolkit's own settings (file dialog history, custom colours)
// go to a place that cannot be created.
void RedirectToolkitSettings()
{
    const QString nowhere = QStringLiteral("/dev/null/settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, nowhere);
}

// Without a session bus, the D-Bus library would start one of its own that writes under HOME
// and outlives the program. Use a running bus or none.
void PreventBusAutolaunch()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat info;
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
            return;
        }
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// Without XDG_RUNTIME_DIR, Qt makes a runtime folder of its own in the temporary folder as it
// starts (/tmp/runtime-$USER), to look in it for a sandbox's marker file. The program writes
// nothing: while the toolkit starts, its temporary folder is one in which nothing can be made,
// and what Qt says of that is not shown.
class TNoRuntimeFolder
{
public:
    TNoRuntimeFolder() : active_(!std::getenv("XDG_RUNTIME_DIR"))
    {
        if (!active_)
            return;
        if (const char *temp = std::getenv("TMPDIR"))
            temp_ = temp;
        setenv("TMPDIR", "/dev/null", 1);
        previous_ = qInstallMessageHandler(Quiet);
    }
    TNoRuntimeFolder(const TNoRuntimeFolder &) = delete;
    TNoRuntimeFolder &operator=(const TNoRuntimeFolder &) = delete;
    ~TNoRuntimeFolder()
    {
        if (!active_)
            return;
        qInstallMessageHandler(previous_);
        if (temp_)
            setenv("TMPDIR", temp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    static void Quiet(QtMsgType Type, const QMessageLogContext &Context, const QString &Message)
    {
        if (!Message.startsWith(QLatin1String("QStandardPaths:")) && previous_)
            previous_(Type, Context, Message);
    }

    bool active_;
    std::optional<std::string> temp_;
    static inline QtMessageHandler previous_ = nullptr;
};

// A picture read as the format named: left to find the format, the toolkit would load every image
// plugin installed to ask it.
QPixmap Picture(const QString &Path, const char *Format)
{
    QImageReader reader(Path, Format);
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// MAINICON is the picture drawn for 32 by 32 pixels; the same picture drawn for the other sizes
// lets a panel, a dock or a scaled screen take the size it shows instead of scaling one. Smallest
// first: on X11 the window's icon property ends at the first picture too large for it (256 by
// 256), leaving out every one after it.
QIcon WindowIcon()
{
    std::map<int, QPixmap> bySize;
    const QDir sizes(QStringLiteral(":/icons"));
    for (const QString &name : sizes.entryList(QDir::Files)) {
        const QPixmap picture = Picture(sizes.filePath(name), "png");
        bySize[picture.width()] = picture;
    }
    bySize[32] = Picture(QStringLiteral(":/MAINICON"), "xpm");
    QIcon icon;
    for (const auto &[size, picture] : bySize)
        icon.addPixmap(picture);
    return icon;
}

// The toolkit keeps pointers to these for its whole life.
int toolkitArgc = 1;
char *toolkitArgv[2];
std::string toolkitArgv0;

} // namespace

TApplication *Application = new TApplication;

TApplication::TApplication() : TComponent(nullptr)
{
    SetMainWindowSource([]() -> QWidget * {
        return Application && Application->MainForm() ? Application->MainForm()->Window() : nullptr;
    });
}

TApplication::~TApplication() = default;

void TApplication::Initialize(int ArgumentCount, char **Arguments)
{
    InstallLeaseBreakHandler();
    startState_ = StartStateFrom(ArgumentCount, Arguments);
    title_ = TitleFromFileName(ExecutableFileName());
    SetErrorReportCaption(title_);
    PrepareToolkit();
}

void TApplication::PrepareToolkit()
{
    RedirectToolkitSettings();
    PreventBusAutolaunch();
    // The title names the program to the desktop: application name, X11 class and instance.
    QCoreApplication::setApplicationName(QString::fromStdString(title_));
    // Wayland's application id, which shells match to the desktop entry's file name.
    QGuiApplication::setDesktopFileName(QStringLiteral("project1"));
    toolkitArgv0 = title_.empty() ? "Project1" : title_;
    toolkitArgv[0] = toolkitArgv0.data();
    toolkitArgv[1] = nullptr;
    // The form is laid out in screen pixels and scales its font and controls by the screen's
    // density itself. The toolkit would scale the whole window, its place and size too, by a
    // fractional factor at 120 or 144 dots per inch; rounded down, that factor is 1 there, and the
    // toolkit reports the screen's density instead. Whole factors (a 2x output) still apply; the
    // form takes them out of its place and size.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    QApplication *app;
    {
        const TNoRuntimeFolder noRuntimeFolder;
        app = new QApplication(toolkitArgc, toolkitArgv);
    }
    app->setQuitOnLastWindowClosed(false); // only a termination request ends the loop
    app->setWindowIcon(WindowIcon());
    // At log-off the program ends at once, without asking.
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [this](QSessionManager &) {
        sessionEnding_ = true;
        Terminate();
    });
}

void TApplication::Run()
{
    if (mainForm_) {
        mainForm_->ShowAtStart(startState_);
        QApplication::exec();
    }
    DestroyComponents();
    mainForm_ = nullptr;
    delete qApp;
}

void TApplication::Terminate()
{
    // exit(), not quit(): quit() would first ask every window to close again.
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            terminated_ = true;
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void TApplication::FormDestroyed(TForm *Form)
{
    if (mainForm_ == Form)
        mainForm_ = nullptr;
}
