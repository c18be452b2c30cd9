// Memory and time of the window listing a folder of many real MP3 files (hard links of one file made by
// lame), or with "--tree DIR" a whole tree with its subfolders, as "Искать в подпапках" does. Prints the
// peak resident size and how often the list was painted while the listing ran; figures to watch, not a test.
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "ui/window/Application.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "ui/browser/SongListView.h"
#include "UiTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {
QString StatusLine(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return QString::fromLatin1(line).simplified();
    }
    return QString();
}

// Calls OnEvent for every event of one kind that reaches Target.
class TEventCounter : public QObject {
public:
    TEventCounter(QObject* target, QEvent::Type type, std::function<void()> onEvent)
        : FType(type), FOnEvent(std::move(onEvent))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == FType)
            FOnEvent();
        return false;
    }

private:
    QEvent::Type FType;
    std::function<void()> FOnEvent;
};

// Lists Tree recursively in a fresh window; the figures go to standard output.
int ListTree(const QString& tree)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    TSharedMenus sharedMenus;
    SetSharedMenus(&sharedMenus);
    TIniDocument ini;
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), home.path());
    TMainWindow window(ini);
    window.show();
    QTest::qWait(200);
    window.LocalFilesPage->tbSubfolders->setChecked(true);
    QTest::qWait(50);
    TSongListView* list = window.LocalFilesPage->lvSongs;
    int paintsWithRows = 0;
    qint64 firstRowMs = -1;
    QElapsedTimer timer;
    TEventCounter painted(list->viewport(), QEvent::Paint, [&] {
        if (list->Model()->Count() > 0)
            ++paintsWithRows;
    });
    QObject::connect(list->Model(), &QAbstractItemModel::rowsInserted, [&] {
        if (firstRowMs < 0)
            firstRowMs = timer.elapsed();
    });
    std::printf("before the listing: %s\n", qPrintable(StatusLine("VmHWM")));
    timer.start();
    window.LocalFilesPage->SetPath(tree);
    const qint64 ms = timer.elapsed();
    std::printf("listed %d songs recursively in %lld ms; first row after %lld ms; the list was painted with rows "
                "%d times while listing\n%s\n%s\n",
                window.LocalFilesPage->SongsFromDir.Count(), ms, firstRowMs, paintsWithRows,
                qPrintable(StatusLine("VmHWM")), qPrintable(StatusLine("VmRSS")));
    SetSharedMenus(nullptr);
    return 0;
}

}   // namespace

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    InitSongFormats();
    if (argc > 2 && qstrcmp(argv[1], "--tree") == 0)
        return ListTree(QString::fromLocal8Bit(argv[2]));
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString folder = home.path() + QStringLiteral("/many");
    QDir().mkpath(folder);
    const QString first = folder + QStringLiteral("/song00000.mp3");
    if (!ui_test::MakeMp3(first, QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album")))
        return 1;
    for (int i = 1; i < count; ++i) {
        const QString name = folder + QStringLiteral("/song%1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0)
            return 1;
    }
    std::printf("before the window: %s\n", qPrintable(StatusLine("VmHWM")));
    TSharedMenus sharedMenus;
    SetSharedMenus(&sharedMenus);
    TIniDocument ini;
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), home.path());
    TMainWindow window(ini);
    window.show();
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    window.LocalFilesPage->SetPath(folder);
    const qint64 ms = timer.elapsed();
    // The user selects everything: the editor and the information panel read all songs.
    window.LocalFilesPage->lvSongs->selectAll();
    QTest::qWait(200);
    std::printf("listed %d songs in %lld ms\n%s\n%s\n", window.LocalFilesPage->SongsFromDir.Count(), ms,
                qPrintable(StatusLine("VmHWM")), qPrintable(StatusLine("VmRSS")));

    // The editor reading ten thousand selected songs whose titles all differ (the many-values lists).
    TSongListView view;
    TSongs songs;
    for (int i = 0; i < count; ++i) {
        TSong song;
        song.FileName = QStringLiteral("/music/%1.mp3").arg(i);
        song.Title = QStringLiteral("Title %1").arg(i);
        song.Artist = QStringLiteral("Artist %1").arg(i % 100);
        songs.Append(song);
        view.Model()->AddRow(SongRow(song, i));
    }
    view.selectAll();
    timer.restart();
    window.Editor->ReadFiles(&view, songs);
    std::printf("editor read %lld selected songs in %lld ms\n", qint64(count), timer.elapsed());
    SetSharedMenus(nullptr);
    return 0;
}
