// The page "Редактор тегов": the fields of the selected songs, one song or several at once, with the
// typed patterns previewed in the song list and written by "Сохранить"; the lyrics page with its text files,
// the cover page, whose cover each save writes, deletes or keeps, and the page of every field of the files.
#pragma once

#include "metadata/Pictures.h"
#include "metadata/Song.h"
#include "ui/editor/EditorState.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QLabel;
class QMimeData;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TAllFieldsPage;
class TCheckComboBox;
class TCheckEdit;
class TCheckMemo;
class TCoverPage;
class TCustomCheck;
class TIniDocument;
class TLyricsPage;
class TLyricsSearch;
class TSongListView;

// The dialogs the pages open; tests put their own answers in. An empty answer means cancelled.
// Open dialogs start in Start: the selected song's folder, else the folder a file was last taken from.
struct TEditorDialogs {
    std::function<QString(const QString& start)> OpenPicture;
    std::function<QString(const QString& proposed)> SavePicture;
    std::function<QString(const QString& start)> OpenText;
    std::function<QString(const QString& proposed)> SaveText;
    std::function<QString(const QString& title, const QString& start)> ChooseFolder;
    std::function<void(const QImage& picture)> Preview;
};

class TEditor : public QWidget {
    Q_OBJECT
public:
    explicit TEditor(QWidget* parent = nullptr);

    // Reads the selected songs of List into the fields.
    void ReadFiles(TSongListView* list, const TSongs& songs);
    // Writes the fields into the selected songs; true when every one was written.
    bool SaveFiles(TSongListView* list, const TSongs& songs);
    TInterfaceMode InterfaceMode() const { return FInterfaceMode; }
    void SetInterfaceMode(TInterfaceMode mode);
    // Where "Main"/"GenreSave" is read; the process settings when not set.
    void SetSettings(const TIniDocument* settings) { FSettings = settings; }

    bool Modified() const { return FModified; }
    // True while the fields are shown (a song is selected).
    bool ContentVisible() const;
    void HideContent();
    // The values the fields hold, as a save would take them.
    TEditorValues Values() const;
    QStringList GenreList() const { return FGenres; }

    // Later work plugs in here.
    std::function<bool(int index, const TSong& song, QString* reason)> WriteIPodTrack;
    std::function<bool(int index, const TSong& song, QString* reason)> WriteVKTrack;
    // VK lists songs without their lyrics: those of the one song shown are asked for here.
    std::function<bool(int index, QString& lyrics, QString* error)> ReadVKLyrics;
    // The track-number dialog: the field's text in, the new text out (empty: unchanged).
    std::function<QString(const QString& text, int count)> NumberDialog;
    // The own-genres window; the user's genres may change.
    std::function<void()> OwnGenresDialog;
    // The iPod's artwork of song Index, and its writer.
    std::function<bool(int index, TCoverPicture& picture)> ReadIPodCover;
    TEditorCoverWriter WriteIPodCover;
    TEditorDialogs Dialogs;

    TCheckEdit* Number = nullptr;
    TCheckEdit* Title = nullptr;
    TCheckEdit* Artist = nullptr;
    TCheckEdit* Album = nullptr;
    TCheckEdit* Year = nullptr;
    TCheckComboBox* Genre = nullptr;
    TCheckMemo* Comment = nullptr;
    TCheckEdit* Composer = nullptr;
    TCheckEdit* Copyright = nullptr;
    TCheckEdit* URL = nullptr;
    TCheckEdit* Encoder = nullptr;
    TCheckEdit* Band = nullptr;   // "Исполнитель альбома"
    TCheckEdit* Disc = nullptr;   // "N/M"
    TCheckMemo* Lyrics = nullptr;
    QToolBar* WebLookup = nullptr;
    QLabel* NothingSelected = nullptr;
    TLyricsPage* LyricsPage = nullptr;
    TCoverPage* CoverPage = nullptr;
    TAllFieldsPage* AllFieldsPage = nullptr;

    TSongListView* ListViewGlobal = nullptr;
    TSongs SongsGlobal;
    TSongs SongsFromWeb;
    bool ReadNow = false;
    bool iPodReadNow = false;

    // The cover page: the picture shown (and written by a save when the check box is ticked).
    const TCoverPicture& Cover() const { return FCover; }
    bool CoverTicked() const;
    // Loads a picture file as the new cover (a JPEG as it is, other pictures converted once); an error box
    // says why a file cannot be taken.
    bool LoadCoverFromFile(const QString& path);
    // What was dropped on the picture: the first file when it is a picture, or another program's picture.
    void ImageDrop(const QMimeData* data);
    void tbImageOpenClick();
    void tbImageDelClick();
    void tbImageSaveClick();
    void WriteCoverClick(bool checked);
    void ImagePreview();
    void ResetCoverSearchMenu();
    // The web search of covers: Service 0 the Cover Art Archive, 1 Amazon, 2 Discogs, or -1 (the tool
    // button) each of them in turn until one answers.
    void tbImageLookupClick(int service);
    // The folder's pictures as menu entries, as the drop-down of "Загрузить из файла" shows them.
    void BuildFolderMenu();
    // True while the covers of several files are still being compared.
    bool CoverSurveyRunning() const { return FSurvey.Running(); }
    // The pictures of the one selected file: one added from a picture file as the chosen type, the selected
    // one replaced, removed or given another type; each change is written at once, an undo batch of its own.
    const std::vector<TTagPicture>& FilePictures() const { return FPictures; }
    void AddPictureClick();
    void ReplacePictureClick();
    void RemovePictureClick();
    void PictureTypeChosen(int type);

    // The lyrics page: a text file into the field, the field (or the stored lyrics of several songs) out.
    bool LoadLyricsFromFile(const QString& path);
    void tbOpenLyricsClick();
    void tbSaveLyricsClick();
    void ResetLyricsMenu();
    // The sites of "lyrics.js" (the settings folder's unless Path names another) into the look-up menu.
    bool LoadLyricsSites(const QString& path = QString());
    // The lyrics web search: one site, or -1 (the tool button) every site in turn until one has them.
    void tbLookupLyricsClick(int site);
    // Opens the page the last found lyrics came from.
    void piLyricsURLClick();
    // The fingerprint search of the selected songs; what the user confirms fills the fields.
    void TrackLookup();

    // An album look-up (1 MusicBrainz, 2 Discogs, 3 FreeDB) for the selected songs; what the user confirms
    // fills the fields, which the next save writes.
    void AlbumLookup(int service);
    // The found songs into the fields: a value all share as it is, else "<title fromweb>" and its kin.
    // Fields whose bit (1 << field) is set in Untouched keep what they show and are not ticked.
    void ApplyWebResults(quint32 untouched = 0);

    // Page marks (" *" on a changed page's segment).
    void MarkModified();
    void MarkPageModified(int page);
    void ClearModifiedMarks();
    void RevertListPreview();
    QString SegmentCaption(int page) const;
    int CurrentPage() const;
    void SetCurrentPage(int page);

Q_SIGNALS:
    // Genres new to the drop-down were saved.
    void GenresAdded(const QStringList& genres);
    // Something was typed, ticked or loaded (true), or the editor shows the files as they are again (false).
    void ModifiedChanged(bool modified);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A picture chosen in the open dialog; false when none was chosen or it could not be loaded (said).
    bool AskPicture(TCoverPicture& picture);
    void FieldChanged(TCustomCheck* sender);
    void Preview(TEditorField field, const QString& text);
    void ResetFields(bool several);
    TCustomCheck* Field(TEditorField field) const;
    QString FieldText(TEditorField field) const;
    void SetFieldText(TEditorField field, const QString& text);
    void RebuildGenreList();
    void AddGenre(const QString& genre);
    bool KnownGenre(const QString& genre) const;
    void MergeUserGenres();
    void LinkClicked(TEditorField field);
    TEditorWriter WriterForMode() const;
    TEditorCoverWriter CoverWriterForMode() const;
    void ShowCover();
    void ShowCoverPicture(bool grey);
    void SetCoverTicked(bool ticked);
    void CoverChanged(const TCoverPicture& picture);
    void SurveyStep();
    void StopSurvey();
    void ShowPictures();
    void PictureSelected();
    // Changes the file's pictures as read under the edit's lock; Shown is the picture the change is about
    // (none for an addition): when the file no longer holds it, nothing is written and the list is read again.
    bool ChangePictures(const QString& operation, const TTagPicture* shown,
                        const std::function<void(std::vector<TTagPicture>&, qsizetype at)>& change);
    QString FirstSongFile() const;
    // Where an open dialog starts, and the folder of what it gave, for the next one.
    QString OpenDialogFolder() const;
    QString TakeOpenedFile(const QString& path);
    bool SeveralSelected() const;
    bool ApplyLyricsResult(int index, const QString& lyrics, bool several, bool first, QString* failure);
    // The web buttons of the field panel, the cover page and the lyrics page.
    void ConnectOnline();
    // Reads the selected files into "Все поля" unless it shows them already.
    void ShowAllFields();

    TInterfaceMode FInterfaceMode = imFiles;
    const TIniDocument* FSettings = nullptr;
    bool FModified = false;
    QStackedWidget* FContent = nullptr;   // the text, or the field panel
    QStackedWidget* FPages = nullptr;
    QWidget* FSegments = nullptr;
    static constexpr int kPageCount = 4;
    QToolButton* FSegmentButtons[kPageCount] = {};
    QString FSegmentCaptions[kPageCount];
    bool FPageMarked[kPageCount] = {};
    bool FAllFieldsStale = true;   // "Все поля" shows other files than those selected
    QWidget* FStandard = nullptr;
    QWidget* FLeft = nullptr;
    QWidget* FMiddle = nullptr;
    QStringList FGenres;
    TCoverPicture FCover;
    TCoverSurvey FSurvey;
    QTimer FSurveyTimer;
    std::vector<TTagPicture> FPictures;   // of FPicturesFile, as the list shows them
    QString FPicturesFile;
    QString FLastOpenFolder;
    std::shared_ptr<TLyricsSearch> FLyricsSearch;
};
