// The "Аудио CD" source pages: one per drive holding an audio disc, with the toolbar (eject, the album
// look-ups by the disc's ids, whole-album rip into one file with a cue sheet) and the disc's tracks; they
// come and go as the drive watch reports discs put in and taken out.
#pragma once

#include "audio/CDDrive.h"
#include "audio/CDImageJob.h"
#include "metadata/Song.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QToolBar;
class TCDRip;
class TDriveWatch;
class TMainWindow;
class TSongListView;

// The tag of a drive's page in the window: 10 + drive index.
inline constexpr int kFirstCdPageTag = 10;
inline constexpr int kMaxCdPages = 10;

class TAudioCDPage : public QWidget {
    Q_OBJECT
public:
    TAudioCDPage(int drive, QWidget* parent = nullptr);

    int Drive() const { return FDrive; }
    // The disc as read when the page was made.
    void SetDisc(const TCDDiscToc& toc, const TCDText& text, const QVector<int>& durations);
    const TCDDiscToc& Toc() const { return FToc; }
    const TCDText& CDText() const { return FText; }
    // Songs "Track01.cda"... with number and duration, CD-TEXT titles where the disc has them.
    void FillSongs();
    // Copies Track, Title, Artist, Album, Year, Genre of the found songs into the disc's songs, in list order.
    void TakeFoundSongs(const TSongs& found);
    bool AlbumInOneFile() const;

    QToolBar* ToolBar = nullptr;
    QAction* aEject = nullptr;
    QAction* aFreeDB = nullptr;        // tag 1
    QAction* aMusicBrainz = nullptr;   // tag 2
    QAction* aDiscogs = nullptr;       // tag 3
    QAction* aAlbumInOneFile = nullptr;
    TSongListView* ListView = nullptr;
    TSongs Songs;

signals:
    void EjectClicked();
    void LookupClicked(int tag);
    void AlbumInOneFileToggled(bool down);

private:
    int FDrive;
    TCDDiscToc FToc;
    TCDText FText;
    QVector<int> FDurations;
};

// Keeps the window's CD pages in step with the drives.
class TCdPages : public QObject {
    Q_OBJECT
public:
    // The ripper's drives are the ones looked at; Watch may be null (no automatic rescans).
    TCdPages(TMainWindow& form, TCDRip& rip, TDriveWatch* watch, QObject* parent = nullptr);
    ~TCdPages() override;

    // Every drive in turn: a page for each that holds audio, none for the others.
    void Rescan();
    TAudioCDPage* Page(int drive) const;
    int PageCount() const { return int(FPages.size()); }
    // The CD page showing, or null.
    TAudioCDPage* CurrentPage() const;

    // The converter's action while a CD page is the source and its album-in-one-file button is down: the
    // whole disc into one image, encoded, with the completed cue sheet.
    TCDImageResult RipImage(TAudioCDPage* page, const TConvertSettings& settings, TProgressSink& progress);

    // Stand-ins for the look-up windows in tests: (page, tag) -> the search function's result.
    using TLookupHook = std::function<int(TAudioCDPage& page, int tag, TSongs& found)>;
    void SetLookupHook(TLookupHook hook) { FLookupHook = std::move(hook); }

signals:
    void PagesChanged();
    void AlbumInOneFileToggled(bool down);

private:
    void Lookup(TAudioCDPage* page, int tag);
    void Eject(TAudioCDPage* page);

    TMainWindow& FForm;
    TCDRip& FRip;
    std::map<int, QPointer<TAudioCDPage>> FPages;
    TLookupHook FLookupHook;
};

// What the window's start-up calls: the machine's drives (or Drives when given: devices or disc images),
// the drive watch (Watch, else one of its own), and the pages kept current. The pages live as long as Form.
TCdPages* InstallCdPages(TMainWindow* form, TDriveWatch* watch = nullptr, const QStringList& drives = {});
// The ripper the pages use (one for the run).
TCDRip& CdPagesRipper();
