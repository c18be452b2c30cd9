// CDDB over HTTP (the gnudb service, formerly freedb): the disc id of a table of disc positions, the query
// that lists matching discs and the read of one disc's record. Protocol level 6 asks for UTF-8, but older
// records come back in ISO-8859-1 (or, from Russian submitters, in their 8-bit code page).
#pragma once

#include "online/AlbumMatch.h"
#include "online/Web.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// One disc position: whole minutes, seconds within the minute, frames within the second (75 a second).
struct TCddbTocEntry {
    int Minutes = 0;
    int Seconds = 0;
    int Frames = 0;
    int TotalFrames() const { return Minutes * 4500 + Seconds * 75 + Frames; }
    static TCddbTocEntry FromFrames(qint64 frames);
};
// Entry 0 is the start of track 1, entries 1..n-1 the starts of the next tracks, entry n the lead-out.
using TCddbToc = std::array<TCddbTocEntry, 101>;
inline constexpr int kCddbMaxTracks = 100;

quint32 CddbDiscId(const TCddbToc& toc, int n);
// "0200b401 1 150 182": the id, the track count, each track's start in frames, the lead-out in seconds.
QString CddbQueryArgument(const TCddbToc& toc, int n);
// The positions a CD holding these songs has: track 1 starts at 2 seconds (150 frames), each next track
// where the songs before it end, durations rounded to whole frames. Returns the track count (at most 100;
// further songs are not on the disc).
int FillCddbTocFromDurations(TCddbToc& toc, const QVector<double>& seconds);
// From a CD's table of contents: each track's start and the disc's end, in frames from the disc start.
int FillCddbTocFromFrames(TCddbToc& toc, const QVector<qint64>& trackStarts, qint64 leadOut);

class TFreeDB {
public:
    // Server: the cddb.cgi address. Email is the user's (sent as user and host in the hello string).
    TFreeDB(const QString& server, const QString& email);

    QString Server;
    // One line per matching disc: category, disc id and title separated by single spaces.
    QStringList Albums;
    // The last record read.
    QStringList Artist;
    QStringList Title;
    QString DiscArtist;
    QString Album;
    QString Year;
    QString Genre;
    QStringList LogStr;   // the lines of the last answer

    // The query command; an empty argument does nothing. 202 (nothing found) is success with no albums;
    // any other answer than 200, 210 or 211 is an error with the server's status line.
    bool LookUpAlbums(const QString& queryArgument, QString* error);
    // Reads entry Index of Albums.
    bool LookUpAlbum(int index, QString* error);
    // Reads every entry of Albums: each record read becomes a release; each that could not be read is named
    // in Failed ("rock/0200b401: why") and the others are kept. False, with Error, when none could be read
    // or the user stopped (then Error is CancelledText()).
    bool LookUpAllAlbums(QVector<TAlbumRelease>& releases, QStringList* failed, QString* error);
    bool ReadDisc(const QString& category, const QString& discId, QString* error);
    // The last record as a release of one medium (tracks numbered 1, 2, ...).
    TAlbumRelease Release(const QString& category, const QString& discId) const;

    QString HelloValue() const;
    QString QueryURL(const QString& queryArgument) const;
    QString ReadURL(const QString& category, const QString& discId) const;

    static QStringList SplitLines(const QString& text);
    // How 8-bit lines of a record are read: kCddbDetect detects the record's code page, 0 reads ISO-8859-1
    // (with Windows-1252's printable characters in 0x80-0x9F), another number is that code page.
    static constexpr int kCddbDetect = -1;
    // The rule the settings give: "Main"/"CodePage" = "auto" detects, another chosen code page is used,
    // none chosen reads ISO-8859-1.
    static int RecordCodePage();
    // Each line that is valid UTF-8 is read as UTF-8; the others by CodePage (the 8-bit lines of a record
    // are judged together).
    static QString DecodeRecordText(const QByteArray& bytes, int codePage);
    // Albums of a query answer.
    static QStringList ParseQueryReply(const QStringList& lines);
    // Fills the record fields from an xmcd record.
    void ParseRecord(const QStringList& lines);

    // One request a second to the host.
    TWebOptions Options;
    TStopFlag Stopped;

private:
    bool Fetch(const QString& url, QString* error);
    QString FEmail;
};
