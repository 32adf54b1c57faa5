#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QTemporaryFile>

#include <memory>
#include <optional>

#include <sys/types.h>

// An X server of the tests' own (Xvfb on a display it picks), started before the toolkit so that
// the tests run on the real X platform, whatever display the machine has or lacks.
class TXServer
{
public:
    TXServer();
    ~TXServer();
    TXServer(const TXServer &) = delete;
    TXServer &operator=(const TXServer &) = delete;

    // ":N", or empty when the server did not start.
    const QString &Display() const { return display_; }

private:
    pid_t pid_ = -1;
    QString display_;
};

// Another program on the same display, as the tests' peer: xclip offering or reading a selection.
class TXclipOffer
{
public:
    // Offers Bytes as the selection ("clipboard" or "primary") under Target, until another
    // owner takes it or the offer is dropped. Serves any number of reads.
    TXclipOffer(const QByteArray &Bytes, const QString &Target = "UTF8_STRING",
                const QString &Selection = "clipboard");
    ~TXclipOffer();
    TXclipOffer(const TXclipOffer &) = delete;
    TXclipOffer &operator=(const TXclipOffer &) = delete;

    // Waits until the offer is the selection's owner's, so a read sees it.
    bool WaitOffered() const;

private:
    pid_t pid_ = -1;
    QString selection_;
    QString target_;
    std::unique_ptr<QTemporaryFile> file_; // read by xclip when it starts, so kept till then
};

// What xclip reads of the selection under Target; nothing when it reports a failure.
std::optional<QByteArray> XclipRead(const QString &Target = "UTF8_STRING",
                                    const QString &Selection = "clipboard");
// The targets the selection's owner offers, as xclip lists them.
QStringList XclipTargets(const QString &Selection = "clipboard");
