// The page "Редактор тегов": the fields of the selected songs, one song or several at once, with the
// typed patterns previewed in the song list and written by "Сохранить".
#pragma once

#include "metadata/Song.h"
#include "ui/EditorState.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QStackedWidget;
class QToolBar;
class QToolButton;
class TCheckComboBox;
class TCheckEdit;
class TCheckMemo;
class TCustomCheck;
class TIniDocument;
class TSongListView;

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
    // The track-number dialog: the field's text in, the new text out (empty: unchanged).
    std::function<QString(const QString& text, int count)> NumberDialog;
    // The own-genres window; the user's genres may change.
    std::function<void()> OwnGenresDialog;
    // The cover page joins as the third segment.
    void SetCoverPage(QWidget* page);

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
    TCheckMemo* Lyrics = nullptr;
    QToolBar* WebLookup = nullptr;
    QLabel* NothingSelected = nullptr;

    TSongListView* ListViewGlobal = nullptr;
    TSongs SongsGlobal;
    TSongs SongsFromWeb;
    bool ReadNow = false;
    bool iPodReadNow = false;

    // Page marks (" *" on a changed page's segment).
    void MarkModified();
    void ClearModifiedMarks();
    void RevertListPreview();
    QString SegmentCaption(int page) const;
    int CurrentPage() const;
    void SetCurrentPage(int page);

Q_SIGNALS:
    // Genres new to the drop-down were saved.
    void GenresAdded(const QStringList& genres);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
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

    TInterfaceMode FInterfaceMode = imFiles;
    const TIniDocument* FSettings = nullptr;
    bool FModified = false;
    QStackedWidget* FContent = nullptr;     // the text, or the field panel
    QStackedWidget* FPages = nullptr;
    QWidget* FSegments = nullptr;
    QToolButton* FSegmentButtons[3] = {};
    QString FSegmentCaptions[3];
    bool FPageMarked[3] = {};
    QWidget* FStandard = nullptr;
    QWidget* FLeft = nullptr;
    QWidget* FMiddle = nullptr;
    QStringList FGenres;
    bool FCoverPage = false;
};
