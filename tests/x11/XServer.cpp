#include "XServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

pid_t Spawn(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // What the peers print of their own work would only crowd the tests' output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

TXServer::TXServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // The server writes the display it took to the pipe once it accepts connections.
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                  "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return;
    display_ = ":" + QString::fromStdString(number);
    qputenv("DISPLAY", display_.toUtf8());
}

TXServer::~TXServer()
{
    Stop(pid_);
}

TXclipOffer::TXclipOffer(const QByteArray &Bytes, const QString &Target, const QString &Selection)
    : selection_(Selection)
{
    QTemporaryFile file;
    if (!file.open() || file.write(Bytes) != Bytes.size() || !file.flush())
        return;
    // In the foreground, so that the offer ends with this object; xclip has read the file
    // before it answers anyone.
    pid_ = Spawn({"xclip", "-quiet", "-selection", Selection.toStdString(), "-t",
                  Target.toStdString(), "-i", file.fileName().toStdString()});
    if (!WaitOffered()) {
        Stop(pid_);
        pid_ = -1;
    }
}

TXclipOffer::~TXclipOffer()
{
    Stop(pid_);
}

bool TXclipOffer::WaitOffered() const
{
    if (pid_ <= 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (!XclipTargets(selection_).isEmpty())
            return true;
        QThread::msleep(10);
    }
    return false;
}

std::optional<QByteArray> XclipRead(const QString &Target, const QString &Selection)
{
    QProcess xclip;
    xclip.start("xclip", {"-selection", Selection, "-o", "-t", Target});
    if (!xclip.waitForFinished(60000) || xclip.exitStatus() != QProcess::NormalExit ||
        xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}

QStringList XclipTargets(const QString &Selection)
{
    const std::optional<QByteArray> targets = XclipRead("TARGETS", Selection);
    if (!targets)
        return {};
    return QString::fromUtf8(*targets).split('\n', Qt::SkipEmptyParts);
}
