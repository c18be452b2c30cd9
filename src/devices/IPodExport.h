// Putting files on an iPod: formats it plays go as they are; Ogg and WMA become MP3, FLAC and APE become
// Apple Lossless, optionally cut into tracks by the cue sheet beside them. Conversions happen in a folder of
// this process's private temporary folder and are removed once the iPod has its copy.
#pragma once

#include "metadata/Song.h"
#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class TiPod;

// A track of a cue sheet to cut out of its image: the song as the sheet gives it (FileName the image) and where
// it lies there, in frames of 1/75 s (End -1: to the end).
struct TIPodCueTrack {
    TSong Song;
    qint64 Start = 0;
    qint64 End = -1;
};

enum class TCutAnswer { Yes, No, Cancel };

// The folder conversions for the iPod are made in; created on demand.
QString IPodExportFolder();
// "Artist - Title.ext" with the characters file names may not hold, control characters and a leading "." made
// Symbol ("Main"/"RSymbol"; "_" when Symbol is itself no file name character).
QString IPodExportName(const TSong& song, const QString& extension, QChar symbol = QLatin1Char('_'));
// Name in the export folder, made unique there; empty when Name would lead out of the folder.
QString IPodExportPath(const QString& name);
// How much of the progress a file takes: 200 for files that are converted, 1 for files copied as they are,
// 0 for files the iPod does not take.
int IPodExportWeight(const QString& file);
// True for the extensions the iPod export takes, converted or not.
bool IsIPodExportable(const QString& file);
// The file dialog's filter of the export.
QString IPodExportMask();

class TIPodExport {
public:
    TIPodExport(TiPod& ipod, TProgressSink& progress);
    ~TIPodExport();
    TIPodExport(const TIPodExport&) = delete;
    TIPodExport& operator=(const TIPodExport&) = delete;

    // Asked for a FLAC or APE file with a cue sheet of the same name; absent: the file is cut.
    std::function<TCutAnswer(const QString& file)> AskCut;
    // Stands for what file names may not hold in names made from tags ("Main"/"RSymbol").
    QChar ReplaceSymbol = QLatin1Char('_');

    // Exports the files in order; the progress maximum is the sum of their weights. Stops after the file in
    // work when the progress is stopped.
    void Run(const QStringList& files);
    // Exports one file; false when it (or one of its tracks) did not reach the iPod.
    bool ExportToIPod(const QString& file);
    // Cuts Tracks out of their image Image, sample-exactly, and exports them: FLAC and APE images as Apple
    // Lossless, WAV images as WAV; the image's cover goes with each. False when one did not reach the iPod.
    bool ExportCueTracks(const QString& image, const QVector<TIPodCueTrack>& tracks);

    int Added() const { return FAdded; }
    // One line per file or track that failed: "name: reason".
    const QStringList& Errors() const { return FErrors; }
    // Files whose kind the iPod does not take; the window names them with " не добавлен".
    const QStringList& Refused() const { return FRefused; }

private:
    bool ConvertWhole(const QString& file, const TSong& song, const QByteArray& cover);
    bool Finish(const QString& output, const TSong& song, const QByteArray& cover);
    bool CutBySheet(const QString& file, const QString& cue, const QByteArray& cover);
    bool CutTracks(const QString& image, const QVector<TIPodCueTrack>& tracks, const QByteArray& cover);
    bool Failed(const QString& name, const QString& reason);
    // The export folder's path for a converted song; empty when its name is refused.
    QString OutputPath(const TSong& song, const QString& extension) const;

    TiPod& FIPod;
    TProgressSink& FProgress;
    int FPosition = 0;
    int FMaximum = 0;
    int FAdded = 0;
    QStringList FErrors;
    QStringList FRefused;
};
