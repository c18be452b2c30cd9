// What the window tests share: real audio made by the encoders, message boxes caught instead of shown,
// and a source page filled with songs made in memory.
#pragma once

#include "metadata/Song.h"
#include "ui/window/Messages.h"
#include "ui/browser/SongListView.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace ui_test {

// Runs a tool from PATH with an argument list; a missing tool fails the test.
inline bool RunTool(const QString& tool, const QStringList& args, QString* output = nullptr)
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty()) {
        qWarning("missing tool: %s", qPrintable(tool));
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, args);
    if (!process.waitForFinished(60000))
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A second of tone as MP3 by lame, with the given tags (lame writes ID3v2); Extra are further lame tag
// options ("--tc", "comment").
inline bool MakeMp3(const QString& path, const QString& title, const QString& artist, const QString& album,
                    double seconds = 1.0, const QStringList& extra = {})
{
    const QString wav = path + QStringLiteral(".src.wav");
    if (!RunTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                                            QStringLiteral("-ac"), QStringLiteral("2"), wav}))
        return false;
    const bool ok = RunTool(QStringLiteral("lame"),
                            QStringList{QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"),
                                        QStringLiteral("--id3v2-only"), QStringLiteral("--tt"), title,
                                        QStringLiteral("--ta"), artist, QStringLiteral("--tl"), album} +
                                extra + QStringList{wav, path});
    QFile::remove(wav);
    return ok;
}

// Message boxes of the window, recorded while the guard lives.
struct TCaughtBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
};
class TMessageCatcher {
public:
    TMessageCatcher()
    {
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
            Boxes.append({icon, caption, text});
        });
    }
    ~TMessageCatcher() { SetMessageBoxHook(nullptr); }
    QVector<TCaughtBox> Boxes;
};

// Runs Call with message boxes shown and gives the parent of the one it shows (closed at once); null when
// the box had none, or no box came. A catcher made before catches nothing afterwards.
inline QWidget* ParentOfMessageBox(const std::function<void()>& call)
{
    SetMessageBoxHook(nullptr);
    QPointer<QWidget> parent;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            parent = box->parentWidget();
            box->done(0);
        }
    });
    poll.start(10);
    call();
    return parent;
}

// A song made in memory with the properties the information panel shows.
inline TSong MemorySong(const QString& name, double seconds, const QString& bitRate, qint64 size = 0)
{
    TSong song;
    song.FileName = QStringLiteral("/music/") + name;
    song.Title = name;
    song.Performance.Duration = seconds;
    song.Performance.BitRate = bitRate;
    song.Performance.SampleRate = QStringLiteral("44100");
    song.Performance.Channel = QStringLiteral("Joint Stereo");
    song.Performance.FileSize = size;
    return song;
}

// Fills a view and its songs: a row per song, plus folder rows (no song) for the given captions first.
inline void FillView(TSongListView& view, TSongs& songs, const QVector<TSong>& items, const QStringList& folders = {})
{
    view.Model()->Clear();
    ClearSongs(songs);
    for (const QString& folder : folders) {
        TSongListRow row;
        row.Caption = folder;
        row.Image = 0;
        view.Model()->AddRow(row);
    }
    for (const TSong& song : items) {
        songs.Append(song);
        view.Model()->AddRow(SongRow(song, songs.Count() - 1));
    }
}

}   // namespace ui_test
