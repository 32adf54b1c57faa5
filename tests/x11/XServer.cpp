#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

pid_t Spawn(std::vector<std::string> arguments)
{
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // A test process that crashes takes its server and peers with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    // What the peers print of their own work would only crowd the tests' output.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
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
    : selection_(Selection), target_(Target), file_(std::make_unique<QTemporaryFile>())
{
    if (!file_->open() || file_->write(Bytes) != Bytes.size() || !file_->flush())
        return;
    // In the foreground, so that the offer ends with this object.
    pid_ = Spawn({"xclip", "-quiet", "-selection", Selection.toStdString(), "-t",
                  Target.toStdString(), "-i", file_->fileName().toStdString()});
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
        // xclip offers its one target and nothing else: the owner before it would answer too.
        if (XclipTargets(selection_) == QStringList{"TARGETS", target_})
            return true;
        QThread::msleep(10);
    }
    return false;
}

std::optional<QByteArray> XclipRead(const QString &Target, const QString &Selection)
{
    QProcess xclip;
    xclip.start("xclip", {"-selection", Selection, "-o", "-t", Target});
    // The selection's owner may be this process's own toolkit, which answers only from its
    // event loop.
    QElapsedTimer clock;
    clock.start();
    while (xclip.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        xclip.waitForFinished(5);
        QCoreApplication::processEvents();
    }
    if (xclip.state() != QProcess::NotRunning || xclip.exitStatus() != QProcess::NormalExit ||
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
