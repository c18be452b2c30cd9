// The source page "ВКонтакте": the user's VK recordings by album, downloaded, uploaded, moved between albums
// by dragging onto an album, added from the search window, and edited through the tag editor; or, while no
// valid token is there, the login. InstallVKPage puts it into the main window.
#pragma once

#include "metadata/Song.h"

#include <QListWidget>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedWidget;
class QToolButton;
class TMainWindow;
class TIniDocument;
class TSongListView;
class TVKAudio;
class TVKAuthorize;
class TVKLoginView;
class TVKSearchDialog;

// The album list: takes rows dragged from the track list; the entry under the pointer is selected while
// dragging.
class TVKAlbumList : public QListWidget {
    Q_OBJECT
public:
    explicit TVKAlbumList(QWidget* parent = nullptr);
    std::function<void()> OnDropTracks;
    std::function<void()> OnDragEnded;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The dialogs of the page; tests put their own answers in. Empty means cancelled.
struct TVKPageDialogs {
    std::function<QString(const QString& proposed)> SaveMp3;
    std::function<QString(const QString& title)> ChooseFolder;
    std::function<QString()> OpenAudio;
    std::function<void(TVKSearchDialog& window)> RunSearch;   // shows the search window; default: modal
};

class TVKPage : public QWidget {
    Q_OBJECT
public:
    TVKPage(TMainWindow& form, TIniDocument& settings, QWidget* parent = nullptr);
    ~TVKPage() override;

    // Lists the user's tracks and albums when the album list is empty or Force; asks for a login first
    // when no token is stored or VK refuses it.
    void LoadVKPage(bool force);
    void lbVKClick();
    void tbVKUpdateClick();
    void tbVKDownloadClick();
    void tbVKAddTracksClick();
    void tbVKUploadClick();
    void spVKInUpdateClick();
    // Opens the VK web site in the system browser.
    void pVKIEInClick();
    // The editor's save of one VK song.
    bool WriteVKTrack(int index, const TSong& song, QString* reason);
    // The lyrics of VK song Index for the editor's lyrics page (CR LF lines). False with Error set on failure;
    // a refused token also turns the page to the login.
    bool ReadVKLyrics(int index, QString& lyrics, QString* error);

    bool LoginShown() const;
    // The message shown in place of the list when VK has closed its audio methods; empty otherwise.
    QString ClosedMessage() const;

    TSongListView* lvVK = nullptr;
    TVKAlbumList* lbVK = nullptr;
    QToolButton* tbVKUpdate = nullptr;
    QToolButton* tbVKDownload = nullptr;
    QToolButton* tbVKAddTracks = nullptr;
    QToolButton* tbVKUpload = nullptr;
    QWidget* VKPanel = nullptr;
    QWidget* pVKIn = nullptr;
    QToolButton* spVKInUpdate = nullptr;
    QLabel* pVKIEIn = nullptr;
    TSongs SongsFromVK;
    int VKItemIndexPrev = 0;
    // 2 while a save to VK waits for a new login.
    int VKPendingAction = 0;
    TVKPageDialogs Dialogs;
    // Where the web site link sends the address; tests look instead.
    std::function<void(const QString& url)> OpenURL;

    TVKAudio& Audio() { return *FAudio; }
    TVKAuthorize& Authorize() { return *FAuthorize; }
    TVKLoginView& LoginView() { return *FLogin; }
    TVKSearchDialog& SearchWindow();

private:
    void ShowLogin();
    void ShowList();
    void ShowClosed(const QString& message);
    void VKAuthorization();
    void RebuildAlbumList();
    void DropOnAlbum();
    void Download(const QVector<int>& selected);
    void DownloadProgress(int percent, bool& abort);
    bool WriteTrack(int index, const TSong& song);
    // The writes a refused token interrupted, after the new login.
    void WritePending();

    TMainWindow& FForm;
    TIniDocument& FSettings;
    std::unique_ptr<TVKAudio> FAudio;
    std::unique_ptr<TVKAuthorize> FAuthorize;
    std::unique_ptr<TVKLoginView> FLogin;
    std::unique_ptr<TVKSearchDialog> FSearch;
    QStackedWidget* FStack = nullptr;      // the list, or the login
    QStackedWidget* FListArea = nullptr;   // the tracks, or the closed-audio message
    QLabel* FClosed = nullptr;
    QLabel* FNoApp = nullptr;
    QString FToken;
    int FLastPercent = 0;
    bool FAuthLost = false;
    QVector<QPair<int, TSong>> FPendingWrites;
};

// Adds the VK page (tag 3) to the window and plugs the editor's save to VK into it.
TVKPage* InstallVKPage(TMainWindow& form, TIniDocument& settings);
