// Memory and time of the window listing a folder of many real MP3 files (hard links of one file made by
// lame), or with "--tree DIR" a whole tree with its subfolders, as "Искать в подпапках" does. Prints the
// peak resident size and how often the list was painted while the listing ran, and with "--tree DIR --pauses"
// the longest pauses of sorting by each column and scrolling to the bottom; figures to watch, not a test.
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
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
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

// How long Step keeps the window from answering: the step itself, then painting what it changed.
qint64 PauseOf(QWidget* view, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    view->repaint();
    QCoreApplication::processEvents();
    return timer.elapsed();
}

// The user sorts by each shown column (a click on its title, a second one for the reverse order) and then
// scrolls from the top to the bottom a page at a time; prints the longest pause of each.
void MeasurePauses(TSongListView* list)
{
    QHeaderView* header = list->header();
    qint64 longestSort = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        qint64 pauses[2];
        for (qint64& pause : pauses)
            pause = PauseOf(list, [&] { QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at); });
        std::printf("sort by \"%s\": %lld ms, reversed %lld ms\n",
                    qPrintable(list->Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()),
                    pauses[0], pauses[1]);
        longestSort = std::max({longestSort, pauses[0], pauses[1]});
    }
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    qint64 longestScroll = 0;
    int steps = 0;
    QElapsedTimer whole;
    whole.start();
    while (bar->value() < bar->maximum()) {
        longestScroll =
            std::max(longestScroll, PauseOf(list, [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
        ++steps;
    }
    std::printf("longest pause sorting: %lld ms; scrolling %d pages to the bottom: longest pause %lld ms, "
                "%lld ms in all\n",
                longestSort, steps, longestScroll, whole.elapsed());
}

// Lists Tree recursively in a fresh window; the figures go to standard output.
int ListTree(const QString& tree, bool measurePauses)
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
    if (measurePauses)
        MeasurePauses(list);
    SetSharedMenus(nullptr);
    return 0;
}

}   // namespace

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    InitSongFormats();
    if (argc > 2 && qstrcmp(argv[1], "--tree") == 0)
        return ListTree(QString::fromLocal8Bit(argv[2]), argc > 3 && qstrcmp(argv[3], "--pauses") == 0);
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
