#include "ui/editor/Editor.h"

#include "metadata/Covers.h"
#include "metadata/Pictures.h"
#include "metadata/SongIO.h"
#include "patterns/PatternEngine.h"
#include "patterns/TrackNumbering.h"
#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"
#include "platform/IniDocument.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"
#include "ui/editor/AllFieldsPage.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/CoverPage.h"
#include "ui/window/SharedMenus.h"
#include "ui/window/Images.h"
#include "ui/editor/LyricsPage.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/editor/PicturePreview.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"
#include "ui/online/AlbumSearchDialog.h"
#include "ui/window/UpdateDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

QString LinkCaption(const QString& caption, const QString& colour = QString())
{
    const QString style = colour.isEmpty() ? QStringLiteral("color: palette(window-text);")
                                           : QStringLiteral("color: %1;").arg(colour);
    return QStringLiteral("<a href=\"#\" style=\"%1\">%2</a>").arg(style, caption.toHtmlEscaped());
}

// The shared picture dialog offers JPEG only; pictures that are converted on loading are offered too.
QString OpenPictureDialog(QWidget* parent, const QString& start)
{
    return QFileDialog::getOpenFileName(
        parent, QString(), start,
        QStringLiteral("Картинки (*.jpg *.jpeg *.png *.gif *.bmp *.webp);;JPEG (*.jpg *.jpeg)"));
}

constexpr int kCoverPage = 2;
constexpr int kAllFieldsPage = 3;
// Far above any lyrics; a bigger file is surely something else.
constexpr qint64 kMaxLyricsFile = 16LL * 1024 * 1024;

}   // namespace

TEditor::TEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Editor"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FContent = new QStackedWidget(this);
    outer->addWidget(FContent);

    NothingSelected = new QLabel(QStringLiteral("Выберите файл(ы)"), FContent);
    NothingSelected->setAlignment(Qt::AlignCenter);
    QFont big = NothingSelected->font();
    big.setPointSize(12);
    NothingSelected->setFont(big);
    NothingSelected->setStyleSheet(QStringLiteral("color: grey;"));
    FContent->addWidget(NothingSelected);

    auto* panel = new QWidget(FContent);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 2, 4, 2);
    panelLayout->setSpacing(2);
    FContent->addWidget(panel);

    // The segments switch pages whose own tabs stay hidden; the row keeps them centred.
    FSegments = new QWidget(panel);
    auto* segLayout = new QHBoxLayout(FSegments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    segLayout->addStretch(1);
    FSegmentCaptions[0] = QStringLiteral("Стандартные поля");
    FSegmentCaptions[1] = QStringLiteral("Слова песни");
    FSegmentCaptions[2] = QStringLiteral("Обложка");
    FSegmentCaptions[3] = QStringLiteral("Все поля");
    for (int i = 0; i < kPageCount; ++i) {
        FSegmentButtons[i] = new QToolButton(FSegments);
        FSegmentButtons[i]->setText(FSegmentCaptions[i]);
        FSegmentButtons[i]->setCheckable(true);
        FSegmentButtons[i]->setMinimumWidth(120);
        segLayout->addWidget(FSegmentButtons[i]);
        // No button group: a group takes its other buttons out of the Tab order.
        connect(FSegmentButtons[i], &QToolButton::clicked, this, [this, i] { SetCurrentPage(i); });
    }
    segLayout->addStretch(1);
    FSegmentButtons[0]->setChecked(true);
    panelLayout->addWidget(FSegments);

    FPages = new QStackedWidget(panel);
    panelLayout->addWidget(FPages, 1);

    // Standard fields: three columns and the web lookup buttons.
    FStandard = new QWidget(FPages);
    auto* columns = new QHBoxLayout(FStandard);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(8);
    FLeft = new QWidget(FStandard);
    auto* left = new QGridLayout(FLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->setHorizontalSpacing(6);
    left->setVerticalSpacing(0);
    Number = new TCheckEdit(FLeft);
    Genre = new TCheckComboBox(FLeft);
    Title = new TCheckEdit(FLeft);
    Artist = new TCheckEdit(FLeft);
    Album = new TCheckEdit(FLeft);
    Year = new TCheckEdit(FLeft);
    Band = new TCheckEdit(FLeft);
    Disc = new TCheckEdit(FLeft);
    left->addWidget(Number, 0, 0, 1, 2);
    left->addWidget(Genre, 0, 2, 1, 4);
    left->addWidget(Title, 1, 0, 1, 6);
    left->addWidget(Artist, 2, 0, 1, 6);
    left->addWidget(Album, 3, 0, 1, 4);
    left->addWidget(Year, 3, 4, 1, 2);
    left->addWidget(Band, 4, 0, 1, 4);
    left->addWidget(Disc, 4, 4, 1, 2);
    left->setRowStretch(5, 1);
    FMiddle = new QWidget(FStandard);
    auto* middle = new QVBoxLayout(FMiddle);
    middle->setContentsMargins(0, 0, 0, 0);
    Comment = new TCheckMemo(FMiddle);
    middle->addWidget(Comment);
    auto* right = new QWidget(FStandard);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    Composer = new TCheckEdit(right);
    Copyright = new TCheckEdit(right);
    URL = new TCheckEdit(right);
    Encoder = new TCheckEdit(right);
    for (QWidget* w : {static_cast<QWidget*>(Composer), static_cast<QWidget*>(Copyright), static_cast<QWidget*>(URL),
                       static_cast<QWidget*>(Encoder)})
        rightLayout->addWidget(w);
    rightLayout->addStretch(1);
    WebLookup = new QToolBar(FStandard);
    WebLookup->setOrientation(Qt::Vertical);
    WebLookup->setIconSize(QSize(16, 16));
    // Each service by its own mark and short name, so that the four are told apart without a tooltip.
    WebLookup->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const struct {
        const char* Image;
        const char* Caption;
        const char* Hint;
    } services[] = {
        {"acoustid", "AcoustID", "AcoustID - поиск по аудио отпечатку"},
        {"musicbrainz", "MusicBrainz", "MusicBrainz - поиск альбома"},
        {"discogs", "Discogs", "Discogs - поиск альбома"},
        {"cddb", "GnuDB", "FreeDB / TrackType / GnuDB - поиск альбома"},
    };
    for (const auto& service : services) {
        QAction* action =
            WebLookup->addAction(ToolImage(QString::fromLatin1(service.Image)), QString::fromUtf8(service.Caption));
        action->setToolTip(QString::fromUtf8(service.Hint));
    }
    const QList<QAction*> lookups = WebLookup->actions();
    connect(lookups[1], &QAction::triggered, this, [this] { AlbumLookup(1); });
    connect(lookups[2], &QAction::triggered, this, [this] { AlbumLookup(2); });
    connect(lookups[3], &QAction::triggered, this, [this] { AlbumLookup(3); });
    columns->addWidget(FLeft);
    columns->addWidget(FMiddle);
    columns->addWidget(right, 1);
    columns->addWidget(WebLookup);
    FPages->addWidget(FStandard);

    LyricsPage = new TLyricsPage(FPages);
    Lyrics = LyricsPage->Lyrics;
    FPages->addWidget(LyricsPage);
    CoverPage = new TCoverPage(FPages);
    FPages->addWidget(CoverPage);
    AllFieldsPage = new TAllFieldsPage(FPages);
    FPages->addWidget(AllFieldsPage);
    connect(AllFieldsPage, &TAllFieldsPage::Changed, this, [this] { MarkPageModified(kAllFieldsPage); });

    Number->SetCaption(LinkCaption(QStringLiteral("Номер:")));
    Number->EditLabel()->setToolTip(QStringLiteral("Форматировать номер трека"));
    // The short fields keep room for their longest usual text in the drop-down that differing values show:
    // the numbering dialog's pattern, a full date, a disc count.
    const auto fit = [](TCheckEdit* field, const QString& sample) {
        QStyleOptionComboBox option;
        option.initFrom(field->ComboBox());
        option.editable = true;
        const QSize text(field->Edit()->fontMetrics().horizontalAdvance(sample) + 8,
                         field->Edit()->sizeHint().height());
        field->setMinimumWidth(
            field->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, field->ComboBox()).width());
    };
    fit(Number, QStringLiteral("<track |1 00x>/12"));
    fit(Year, QStringLiteral("8888-88-88"));
    fit(Disc, QStringLiteral("<disc> 88/88"));
    Title->SetCaption(QStringLiteral("Название:"));
    Artist->SetCaption(QStringLiteral("Артист:"));
    Album->SetCaption(QStringLiteral("Альбом:"));
    Year->SetCaption(QStringLiteral("Год:"));
    Genre->SetCaption(LinkCaption(QStringLiteral("Жанр:")));
    Genre->EditLabel()->setToolTip(QStringLiteral("Список собственных жанров"));
    Comment->SetCaption(QStringLiteral("Комментарий:"));
    Composer->SetCaption(QStringLiteral("Композитор:"));
    Copyright->SetCaption(QStringLiteral("Копирайт:"));
    URL->SetCaption(LinkCaption(QStringLiteral("URL:"), QStringLiteral("blue")));
    URL->EditLabel()->setToolTip(QStringLiteral("Перейти по ссылке"));
    Encoder->SetCaption(QStringLiteral("Кодер:"));
    Band->SetCaption(QStringLiteral("Исполнитель альбома:"));
    Disc->SetCaption(QStringLiteral("Диск:"));
    Disc->Edit()->setToolTip(QStringLiteral("Номер диска или номер/всего дисков: 1/2"));
    Lyrics->SetCaption(QStringLiteral("Слова песни:"));
    Lyrics->Memo()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    for (int f = 0; f < efCount; ++f) {
        TCustomCheck* check = Field(TEditorField(f));
        if (auto* edit = qobject_cast<TCheckEdit*>(check))
            edit->SetATag(EditorFieldToken(TEditorField(f)));
        else if (auto* memo = qobject_cast<TCheckMemo*>(check))
            memo->SetATag(EditorFieldToken(TEditorField(f)));
    }

    if (TSharedMenus* dm = SharedMenus()) {
        for (TCustomCheck* field :
             {static_cast<TCustomCheck*>(Number), static_cast<TCustomCheck*>(Title), static_cast<TCustomCheck*>(Artist),
              static_cast<TCustomCheck*>(Album), static_cast<TCustomCheck*>(Year), static_cast<TCustomCheck*>(Genre),
              static_cast<TCustomCheck*>(Comment), static_cast<TCustomCheck*>(Composer),
              static_cast<TCustomCheck*>(Copyright), static_cast<TCustomCheck*>(URL),
              static_cast<TCustomCheck*>(Encoder), static_cast<TCustomCheck*>(Band), static_cast<TCustomCheck*>(Disc),
              static_cast<TCustomCheck*>(Lyrics)})
            field->SetPopupMenu(dm->TextMenu);
    }

    for (TCheckEdit* edit : {Number, Title, Artist, Album, Year, Composer, Copyright, URL, Encoder, Band, Disc})
        connect(edit, &TCustomCheck::OnChange, this, &TEditor::FieldChanged);
    connect(Genre->ComboBox(), &QComboBox::editTextChanged, this, [this] { FieldChanged(Genre); });
    connect(Comment->Memo(), &QPlainTextEdit::textChanged, this, [this] { FieldChanged(Comment); });
    connect(Lyrics->Memo(), &QPlainTextEdit::textChanged, this, [this] { FieldChanged(Lyrics); });
    connect(Number->EditLabel(), &QLabel::linkActivated, this, [this] { LinkClicked(efNumber); });
    connect(Genre->EditLabel(), &QLabel::linkActivated, this, [this] { LinkClicked(efGenre); });
    connect(URL->EditLabel(), &QLabel::linkActivated, this, [this] { LinkClicked(efURL); });

    connect(LyricsPage->tbOpenLyrics, &QToolButton::clicked, this, &TEditor::tbOpenLyricsClick);
    connect(LyricsPage->tbSaveLyrics, &QToolButton::clicked, this, &TEditor::tbSaveLyricsClick);
    connect(CoverPage->tbImageOpen, &QToolButton::clicked, this, &TEditor::tbImageOpenClick);
    connect(CoverPage->pmImageFolder, &QMenu::aboutToShow, this, &TEditor::BuildFolderMenu);
    connect(CoverPage->tbImageDel, &QToolButton::clicked, this, &TEditor::tbImageDelClick);
    connect(CoverPage->tbImageSave, &QToolButton::clicked, this, &TEditor::tbImageSaveClick);
    connect(CoverPage->cbWriteCover, &QCheckBox::clicked, this, &TEditor::WriteCoverClick);
    connect(CoverPage->Panel, &TCoverPanel::Clicked, this, &TEditor::ImagePreview);
    connect(CoverPage->Panel, &TCoverPanel::Dropped, this, &TEditor::ImageDrop);
    connect(CoverPage->bPictureAdd, &QPushButton::clicked, this, &TEditor::AddPictureClick);
    connect(CoverPage->bPictureReplace, &QPushButton::clicked, this, &TEditor::ReplacePictureClick);
    connect(CoverPage->bPictureRemove, &QPushButton::clicked, this, &TEditor::RemovePictureClick);
    connect(CoverPage->cbPictureType, &QComboBox::activated, this, &TEditor::PictureTypeChosen);
    connect(CoverPage->lvPictures, &QTreeWidget::itemSelectionChanged, this, &TEditor::PictureSelected);
    FSurveyTimer.setInterval(0);
    connect(&FSurveyTimer, &QTimer::timeout, this, &TEditor::SurveyStep);

    Dialogs.OpenPicture = [this](const QString& start) { return OpenPictureDialog(window(), start); };
    Dialogs.SavePicture = [this](const QString& proposed) { return TSharedMenus::SaveImage(window(), proposed); };
    Dialogs.OpenText = [this](const QString& start) { return TSharedMenus::OpenText(window(), start); };
    Dialogs.SaveText = [this](const QString& proposed) { return TSharedMenus::SaveText(window(), proposed); };
    Dialogs.ChooseFolder = [this](const QString& title, const QString& start) {
        return TSharedMenus::ChooseFolder(window(), title, start);
    };
    Dialogs.Preview = [this](const QImage& picture) { ShowPicturePreview(window(), picture); };
    ConnectOnline();

    MergeUserGenres();
    FContent->setCurrentIndex(0);
}

bool TEditor::ContentVisible() const { return FContent->currentIndex() == 1; }

void TEditor::HideContent()
{
    StopSurvey();
    AllFieldsPage->Clear();
    FAllFieldsStale = true;
    FContent->setCurrentIndex(0);
}

TCustomCheck* TEditor::Field(TEditorField field) const
{
    switch (field) {
    case efNumber: return Number;
    case efTitle: return Title;
    case efArtist: return Artist;
    case efAlbum: return Album;
    case efYear: return Year;
    case efGenre: return Genre;
    case efComment: return Comment;
    case efComposer: return Composer;
    case efCopyright: return Copyright;
    case efURL: return URL;
    case efEncoder: return Encoder;
    case efBand: return Band;
    case efDisc: return Disc;
    case efLyrics: return Lyrics;
    case efCount: break;
    }
    return nullptr;
}

QString TEditor::FieldText(TEditorField field) const
{
    TCustomCheck* check = Field(field);
    if (auto* edit = qobject_cast<TCheckEdit*>(check))
        return edit->Text();
    if (auto* memo = qobject_cast<TCheckMemo*>(check))
        return memo->Text();
    if (auto* combo = qobject_cast<TCheckComboBox*>(check))
        return combo->Text();
    return QString();
}

void TEditor::SetFieldText(TEditorField field, const QString& text)
{
    TCustomCheck* check = Field(field);
    if (auto* edit = qobject_cast<TCheckEdit*>(check))
        edit->SetText(text);
    else if (auto* memo = qobject_cast<TCheckMemo*>(check))
        memo->SetText(text);
    else if (auto* combo = qobject_cast<TCheckComboBox*>(check))
        combo->SetText(text);
}

TEditorValues TEditor::Values() const
{
    TEditorValues values;
    for (int f = 0; f < efCount; ++f) {
        values.Text[f] = FieldText(TEditorField(f));
        values.Editing[f] = Field(TEditorField(f))->Editing();
    }
    if (FSegmentButtons[kCoverPage]->isEnabled() && (FInterfaceMode == imFiles || FInterfaceMode == imIPod)) {
        values.Cover = CoverChangeFor(CoverTicked(), FCover);
        values.Picture = FCover;
    }
    if (FPageMarked[kAllFieldsPage] && FSegmentButtons[kAllFieldsPage]->isEnabled()) {
        AllFieldsPage->State().FillEdits(values.FieldEdits, values.FieldFailures);
        // What the other pages show was not touched: the files' own fields are not written again.
        values.WriteTags = FPageMarked[0] || FPageMarked[1] || FPageMarked[kCoverPage];
    }
    return values;
}

void TEditor::SetInterfaceMode(TInterfaceMode mode)
{
    FInterfaceMode = mode;
    for (int f = 0; f < efCount; ++f)
        Field(TEditorField(f))->SetEnabledAll(true);
    for (QToolButton* b : FSegmentButtons) {
        b->setEnabled(true);
        b->show();
    }
    WebLookup->show();
    switch (mode) {
    case imCUE:
        // A sheet's track has no command for the album artist or the disc.
        for (TEditorField f : {efNumber, efBand, efDisc})
            Field(f)->SetEnabledAll(false);
        FSegmentButtons[kCoverPage]->hide();
        FSegmentButtons[kCoverPage]->setEnabled(false);
        break;
    case imIPod:
        for (TEditorField f : {efCopyright, efURL, efEncoder, efBand, efDisc})
            Field(f)->SetEnabledAll(false);
        break;
    case imVK:
        for (TEditorField f :
             {efNumber, efCopyright, efURL, efEncoder, efComposer, efComment, efGenre, efYear, efBand, efDisc})
            Field(f)->SetEnabledAll(false);
        SetCurrentPage(0);
        FSegmentButtons[kCoverPage]->hide();
        FSegmentButtons[kCoverPage]->setEnabled(false);
        WebLookup->hide();
        break;
    default: break;
    }
    // Raw fields are those of files; a cue sheet's tracks, an iPod's and VK's songs have none.
    if (mode != imFiles) {
        FSegmentButtons[kAllFieldsPage]->hide();
        FSegmentButtons[kAllFieldsPage]->setEnabled(false);
    }
    const int page = FPages->currentIndex();
    if ((page == kCoverPage || page == kAllFieldsPage) && !FSegmentButtons[page]->isEnabled())
        SetCurrentPage(0);
}

int TEditor::CurrentPage() const { return FPages->currentIndex(); }

void TEditor::SetCurrentPage(int page)
{
    if (page < 0 || page >= FPages->count())
        return;
    FPages->setCurrentIndex(page);
    for (int i = 0; i < kPageCount; ++i)
        FSegmentButtons[i]->setChecked(i == page);
    if (page == kCoverPage && ContentVisible())
        ShowCover();
    if (page == kAllFieldsPage && ContentVisible())
        ShowAllFields();
}

void TEditor::ShowAllFields()
{
    if (!FAllFieldsStale || !ListViewGlobal)
        return;
    FAllFieldsStale = false;
    QVector<int> indices;
    QStringList files;
    for (int index : ListViewGlobal->SelectedSongs())
        if (index >= 0 && index < SongsGlobal.Count()) {
            indices << index;
            files << SongsGlobal[index].FileName;
        }
    AllFieldsPage->Load(indices, files);
}

QString TEditor::SegmentCaption(int page) const { return FSegmentButtons[page]->text(); }

void TEditor::MarkModified() { MarkPageModified(CurrentPage()); }

void TEditor::MarkPageModified(int page)
{
    if (!FModified) {
        FModified = true;
        Q_EMIT ModifiedChanged(true);
    }
    if (page < 0 || page >= kPageCount || FPageMarked[page])
        return;
    FPageMarked[page] = true;
    FSegmentButtons[page]->setText(FSegmentCaptions[page] + QStringLiteral(" *"));
}

void TEditor::ClearModifiedMarks()
{
    for (int page = 0; page < kPageCount; ++page) {
        if (FPageMarked[page])
            FSegmentButtons[page]->setText(FSegmentCaptions[page]);
        FPageMarked[page] = false;
    }
    if (FModified) {
        FModified = false;
        Q_EMIT ModifiedChanged(false);
    }
}

void TEditor::RevertListPreview()
{
    // Raw fields may be ones the list shows too.
    if (!(FPageMarked[0] || FPageMarked[kAllFieldsPage]) || !ListViewGlobal)
        return;
    if (FInterfaceMode == imVK)
        RefreshTitleList(ListViewGlobal->Model(), SongsGlobal);
    else
        RefreshFileList(ListViewGlobal->Model(), SongsGlobal);
}

void TEditor::ResetFields(bool several)
{
    for (int f = 0; f < efCount; ++f) {
        TCustomCheck* field = Field(TEditorField(f));
        field->SetCheckBoxVisible(several);
        field->SetEnabledEdit(!several);
        field->Clear();
    }
}

void TEditor::ReadFiles(TSongListView* list, const TSongs& songs)
{
    ListViewGlobal = list;
    SongsGlobal = songs;
    if (FModified) {
        RevertListPreview();
        ClearModifiedMarks();
    }
    if (!list || !list->HasSelectedSong()) {
        HideContent();
        return;
    }
    ResetLyricsMenu();
    ResetCoverSearchMenu();
    SetCoverTicked(false);
    SongsFromWeb = TSongs();
    if (FInterfaceMode == imVK && ReadVKLyrics && !list->HasSeveralSelectedSongs()) {
        const int index = list->SelectedSongs().value(0, -1);
        QString lyrics;
        // Kept with the song, so that it is asked once.
        if (index >= 0 && index < SongsGlobal.Count() && SongsGlobal[index].Lyrics.isEmpty() &&
            ReadVKLyrics(index, lyrics, nullptr))
            SongsGlobal[index].Lyrics = lyrics;
    }
    ReadNow = true;
    ResetFields(list->HasSeveralSelectedSongs());
    bool first = true;
    for (int index : list->SelectedSongs()) {
        if (index < 0 || index >= SongsGlobal.Count())
            continue;
        const TSong& song = SongsGlobal[index];
        if (first) {
            first = false;
            for (int f = 0; f < efCount; ++f)
                SetFieldText(TEditorField(f), EditorFieldValue(song, TEditorField(f)));
            continue;
        }
        for (int f = 0; f < efCount; ++f) {
            const QString value = EditorFieldValue(song, TEditorField(f));
            TCustomCheck* check = Field(TEditorField(f));
            if (auto* edit = qobject_cast<TCheckEdit*>(check))
                edit->SetMany(value);
            else if (auto* memo = qobject_cast<TCheckMemo*>(check))
                memo->SetMany(value);
            else if (check == Genre && Genre->Text() != value)
                Genre->SetText(EditorFieldToken(efGenre));
        }
    }
    ReadNow = false;
    FContent->setCurrentIndex(1);
    if (CurrentPage() == kCoverPage)
        ShowCover();
    else
        StopSurvey();
    // The fields of many files are read only when the page is looked at.
    FAllFieldsStale = true;
    if (CurrentPage() == kAllFieldsPage)
        ShowAllFields();
    else
        AllFieldsPage->Clear();
}

void TEditor::FieldChanged(TCustomCheck* sender)
{
    if (ReadNow || iPodReadNow)
        return;
    // The field's own page, whichever page is shown: a save writes the song's fields only when one of
    // theirs changed.
    MarkPageModified(sender == Lyrics ? 1 : 0);
    for (int f = 0; f < efCount; ++f) {
        const auto field = TEditorField(f);
        if (Field(field) == sender && IsPatternField(field))
            Preview(field, FieldText(field));
    }
}

void TEditor::Preview(TEditorField field, const QString& text)
{
    if (!ListViewGlobal)
        return;
    TSongListModel* model = ListViewGlobal->Model();
    const int column = EditorFieldColumn(field);
    ResetPatternCounter();
    int k = 0;
    for (int row : SelectedRows(ListViewGlobal->selectionModel())) {
        const int index = model->Row(row).Data - 1;
        if (index < 0 || index >= SongsGlobal.Count())
            continue;
        const TSong& song = SongsGlobal[index];
        const QString value = text == EditorFieldToken(field) ? EditorFieldValue(song, field)
                                                              : FieldValueForSong(text, song, SongsFromWeb, k);
        QString TSong::*const total = EditorFieldTotal(field);
        if (FInterfaceMode == imVK) {
            if (field == efTitle)
                model->SetCaption(row, value);
            else if (field == efArtist || field == efAlbum)
                model->SetSubItem(row, column - 3, value);
        } else if (column == 0 || total) {
            // The album artist, the disc and the totals show in the list's field columns, the track number
            // alone in its own.
            TSong shown;
            SetEditorFieldValue(shown, field, value);
            for (QString TSong::*member : {EditorFieldMember(field), total})
                if (member)
                    model->SetPreview(row, TSongListModel::FieldColumn(member), shown.*member);
        } else {
            model->SetSubItem(row, column - 1, value);
        }
        AdvancePatternCounter();
        ++k;
    }
}

TEditorWriter TEditor::WriterForMode() const
{
    switch (FInterfaceMode) {
    case imFiles: return FileWriter();
    case imCUE: return CueTrackWriter();
    case imIPod:
        if (WriteIPodTrack)
            return WriteIPodTrack;
        break;
    case imVK:
        if (WriteVKTrack)
            return WriteVKTrack;
        break;
    default: break;
    }
    return [](int, const TSong&, QString* reason) {
        if (reason)
            *reason = QStringLiteral("источник не поддерживает запись");
        return false;
    };
}

TEditorCoverWriter TEditor::CoverWriterForMode() const
{
    switch (FInterfaceMode) {
    case imFiles: return FileCoverWriter();
    case imIPod: return WriteIPodCover;
    default: return {};
    }
}

bool TEditor::SaveFiles(TSongListView* list, const TSongs& songs)
{
    if (!list)
        return false;
    // Nothing typed, ticked or loaded: nothing is written, not even the same values again.
    if (!FModified)
        return true;
    // The comparison reads the files through the same shared objects the save writes with.
    StopSurvey();
    ListViewGlobal = list;
    SongsGlobal = songs;
    const TEditorValues values = Values();
    const QVector<int> selected = list->SelectedSongs();
    // Fields filled from an album look-up make the save that album's batch.
    std::optional<TUndoBatch> webBatch;
    if (!SongsFromWeb.IsEmpty())
        webBatch.emplace(QStringLiteral("Альбом из интернета"));
    TProgress* progress = TProgress::Init(window());
    bool saveGenres = true;
    const TIniDocument& settings = FSettings ? *FSettings : SettingsIni();
    saveGenres = settings.ReadBool(QStringLiteral("Main"), QStringLiteral("GenreSave"), true);
    const TEditorSaveResult result = SaveEditorSongs(
        selected, SongsGlobal, values, SongsFromWeb, WriterForMode(), *progress, saveGenres,
        [this](const QString& genre) { return KnownGenre(genre); }, CoverWriterForMode(),
        FInterfaceMode == imFiles ? FileFieldsWriter() : TEditorFieldsWriter());
    progress->Finish();
    webBatch.reset();
    TOutcome outcome(QStringLiteral("Сохранено файлов"), QStringLiteral("записано"));
    outcome.Count = result.Written;
    outcome.Total = int(selected.size());
    outcome.Stopped = result.Stopped;
    outcome.Failures = result.Errors.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ShowOutcome(this, outcome);
    for (const QString& genre : result.NewGenres) {
        AddGenre(genre);
        UserGenres().Add(genre);
    }
    if (!result.NewGenres.isEmpty())
        Q_EMIT GenresAdded(result.NewGenres);
    if (result.Ok()) {
        ReadFiles(list, SongsGlobal);
        return true;
    }
    // What the user typed stays for another try; the list shows what the files now hold.
    if (FInterfaceMode == imVK)
        RefreshTitleList(list->Model(), SongsGlobal);
    else
        RefreshFileList(list->Model(), SongsGlobal);
    QString errors = result.Errors;
    errors.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                   QStringLiteral("Не удалось сохранить") + errors);
    return false;
}

bool TEditor::KnownGenre(const QString& genre) const { return FGenres.contains(genre, Qt::CaseInsensitive); }

void TEditor::RebuildGenreList()
{
    const bool wasReading = ReadNow;
    ReadNow = true;
    QComboBox* combo = Genre->ComboBox();
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(FGenres);
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
    ReadNow = wasReading;
}

void TEditor::AddGenre(const QString& genre)
{
    if (KnownGenre(genre))
        return;
    FGenres << genre;
    FGenres.sort(Qt::CaseInsensitive);
    RebuildGenreList();
}

void TEditor::MergeUserGenres()
{
    FGenres = StandardGenres();
    AddUserGenres(UserGenres(), FGenres);
    FGenres.sort(Qt::CaseInsensitive);
    RebuildGenreList();
}

void TEditor::LinkClicked(TEditorField field)
{
    switch (field) {
    case efNumber: {
        if (!NumberDialog || !Number->EnabledAll())
            break;
        // The link is the way to number several songs: it ticks the field itself, and a cancelled dialog
        // leaves the field as it was.
        const bool wasTicked = Number->Editing();
        if (!wasTicked && Number->CheckBoxVisible())
            Number->CheckBox()->setChecked(true);
        if (!Number->Editing())
            break;
        const QString text =
            NumberDialog(Number->Text(), int(ListViewGlobal ? ListViewGlobal->SelectedSongs().size() : 0));
        if (!text.isEmpty())
            Number->SetText(text);
        else if (!wasTicked)
            Number->CheckBox()->click();
        break;
    }
    case efGenre:
        if (OwnGenresDialog) {
            OwnGenresDialog();
            MergeUserGenres();
        }
        break;
    case efURL: {
        // Only web addresses and local files are opened; anything else in a tag stays text.
        const QString text = URL->Text().trimmed();
        if (text.isEmpty() || text == URL->ATag())
            break;
        const QUrl url = QUrl::fromUserInput(text);
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
            (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())))
            OpenAddress(url, this);
        break;
    }
    default: break;
    }
}

QString TEditor::FirstSongFile() const
{
    if (!ListViewGlobal)
        return QString();
    const int index = ListViewGlobal->FirstSelectedSong();
    return index >= 0 && index < SongsGlobal.Count() ? SongsGlobal[index].FileName : QString();
}

QString TEditor::OpenDialogFolder() const
{
    // iPod and VK songs have no folder of their own worth browsing.
    if (FInterfaceMode == imFiles || FInterfaceMode == imCUE) {
        const QString file = FirstSongFile();
        if (!file.isEmpty()) {
            const QFileInfo info(file);
            if (info.absoluteDir().exists())
                return info.absolutePath();
        }
    }
    return FLastOpenFolder;
}

QString TEditor::TakeOpenedFile(const QString& path)
{
    if (!path.isEmpty())
        FLastOpenFolder = QFileInfo(path).absolutePath();
    return path;
}

bool TEditor::SeveralSelected() const { return ListViewGlobal && ListViewGlobal->HasSeveralSelectedSongs(); }

bool TEditor::CoverTicked() const { return CoverPage->cbWriteCover->isChecked(); }

void TEditor::SetCoverTicked(bool ticked)
{
    CoverPage->cbWriteCover->setChecked(ticked);
    WriteCoverClick(ticked);
}

void TEditor::ShowCoverPicture(bool grey)
{
    CoverPage->Panel->SetPicture(CoverImage(FCover));
    CoverPage->Panel->SetGrey(grey);
    CoverPage->Caption->setText(CoverCaption(FCover));
}

void TEditor::ShowCover()
{
    ShowPictures();
    if (FPageMarked[kCoverPage] || CoverTicked())
        return;
    const bool several = SeveralSelected();
    CoverPage->cbWriteCover->setVisible(several);
    CoverPage->Panel->SetOpaque(several);
    FCover.Clear();
    const int first = ListViewGlobal ? ListViewGlobal->FirstSelectedSong() : -1;
    if (FInterfaceMode == imFiles) {
        // One song: its cover is among the pictures just read, so the file is read once.
        const int cover = FrontCoverIndex(FPictures);
        if (!FPicturesFile.isEmpty()) {
            if (cover >= 0)
                FCover.LoadFromBytes(FPictures[size_t(cover)].Data);
        } else if (ReadCover(FirstSongFile())) {
            FCover = CoverPicture();
        }
    } else if (FInterfaceMode == imIPod && ReadIPodCover && first >= 0) {
        TCoverPicture picture;
        if (ReadIPodCover(first, picture))
            FCover = picture;
    }
    ShowCoverPicture(several);

    StopSurvey();
    if (several && FInterfaceMode == imFiles) {
        QStringList files;
        for (int index : ListViewGlobal->SelectedSongs())
            if (index >= 0 && index < SongsGlobal.Count())
                files << SongsGlobal[index].FileName;
        FSurvey.Start(files);
        CoverPage->Agreement->setText(QStringLiteral("Обложки выбранных файлов сравниваются…"));
        FSurveyTimer.start();
    }
}

void TEditor::SurveyStep()
{
    FSurvey.Step();
    if (FSurvey.Running()) {
        if (FSurvey.Position() % 20 == 0)
            CoverPage->Agreement->setText(QStringLiteral("Обложки выбранных файлов сравниваются… (%1 из %2)")
                                              .arg(FSurvey.Position())
                                              .arg(FSurvey.Count()));
        return;
    }
    FSurveyTimer.stop();
    CoverPage->Agreement->setText(CoverAgreementText(FSurvey.Agreement()));
}

void TEditor::StopSurvey()
{
    FSurveyTimer.stop();
    FSurvey.Stop();
    CoverPage->Agreement->clear();
}

void TEditor::WriteCoverClick(bool checked)
{
    CoverPage->Panel->SetOpaque(CoverPage->cbWriteCover->isVisible() && !checked);
    if (!FCover.IsEmpty() && (FInterfaceMode == imFiles || FInterfaceMode == imIPod))
        CoverPage->Panel->SetGrey(CoverPage->cbWriteCover->isVisible() && !checked);
}

void TEditor::CoverChanged(const TCoverPicture& picture)
{
    MarkPageModified(kCoverPage);
    FCover = picture;
    ShowCoverPicture(false);
    SetCoverTicked(true);
}

bool TEditor::LoadCoverFromFile(const QString& path)
{
    TCoverPicture picture;
    QString error;
    // Nothing changes, not even the page's mark, for a file that cannot be taken.
    if (!LoadCoverPictureFile(path, picture, &error)) {
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Application error"), error);
        return false;
    }
    CoverChanged(picture);
    return true;
}

void TEditor::ImageDrop(const QMimeData* data)
{
    if (!CanDropCover(data))
        return;
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile()) {
        LoadCoverFromFile(data->urls().first().toLocalFile());
        return;
    }
    TCoverPicture picture;
    QString error;
    const QByteArray bytes = DroppedPictureBytes(data);
    bool ok = false;
    if (!bytes.isEmpty())
        ok = LoadCoverPictureBytes(bytes, QStringLiteral("перенесённая картинка"), picture, &error);
    else
        ok = LoadCoverPictureImage(qvariant_cast<QImage>(data->imageData()), picture);
    if (!ok) {
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Application error"),
                       error.isEmpty() ? QStringLiteral("Перенесённую картинку не удалось прочитать") : error);
        return;
    }
    CoverChanged(picture);
}

void TEditor::tbImageOpenClick()
{
    if (!Dialogs.OpenPicture)
        return;
    const QString path = TakeOpenedFile(Dialogs.OpenPicture(OpenDialogFolder()));
    if (!path.isEmpty())
        LoadCoverFromFile(path);
}

void TEditor::BuildFolderMenu()
{
    QMenu* menu = CoverPage->pmImageFolder;
    menu->clear();
    if (FInterfaceMode == imIPod)
        return;
    for (const QString& path : FolderPictures(FirstSongFile())) {
        QAction* action = menu->addAction(QFileInfo(path).fileName());
        connect(action, &QAction::triggered, this, [this, path] { LoadCoverFromFile(path); });
    }
}

void TEditor::ShowPictures()
{
    FPictures.clear();
    FPicturesFile.clear();
    const QString file = FInterfaceMode == imFiles && !SeveralSelected() ? FirstSongFile() : QString();
    if (!file.isEmpty() && HoldsPictures(file) && ReadPictures(file, FPictures))
        FPicturesFile = file;
    CoverPage->ShowPictures(FPictures, !FPicturesFile.isEmpty());
}

void TEditor::PictureSelected()
{
    const int index = CoverPage->SelectedPicture();
    const bool selected = index >= 0 && size_t(index) < FPictures.size();
    CoverPage->bPictureReplace->setEnabled(selected);
    CoverPage->bPictureRemove->setEnabled(selected);
    if (selected)
        CoverPage->cbPictureType->setCurrentIndex(qBound(0, FPictures[size_t(index)].Type, int(ptLastType)));
}

bool TEditor::ChangePictures(const QString& operation, const TTagPicture* shown,
                             const std::function<void(std::vector<TTagPicture>&, qsizetype at)>& change)
{
    const QString file = FPicturesFile;
    if (file.isEmpty())
        return false;
    bool gone = false;
    bool ok = false;
    {
        TUndoBatch batch(operation);
        ok = EditPictures(file, [&](std::vector<TTagPicture>& pictures) {
            qsizetype at = qsizetype(pictures.size());
            if (shown) {
                const auto found = std::find(pictures.begin(), pictures.end(), *shown);
                gone = found == pictures.end();
                if (gone)
                    return;
                at = found - pictures.begin();
            }
            change(pictures, at);
        });
    }
    if (gone || !ok) {
        const QString why = gone ? QStringLiteral("картинки файла изменились, список прочитан заново")
                                 : LastWriteError();
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Картинки «%1» не записаны: %2").arg(file, why));
    }
    // The cover shown follows the file, unless the page holds a change of its own.
    ShowCover();
    return ok && !gone;
}

bool TEditor::AskPicture(TCoverPicture& picture)
{
    const QString path = TakeOpenedFile(Dialogs.OpenPicture(OpenDialogFolder()));
    if (path.isEmpty())
        return false;
    QString error;
    if (!LoadCoverPictureFile(path, picture, &error)) {
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Application error"), error);
        return false;
    }
    return true;
}

void TEditor::AddPictureClick()
{
    if (FPicturesFile.isEmpty() || !Dialogs.OpenPicture)
        return;
    TCoverPicture picture;
    if (!AskPicture(picture))
        return;
    const TTagPicture added{CoverPage->cbPictureType->currentIndex(), picture.MimeType(), QString(), picture.Bytes()};
    ChangePictures(QStringLiteral("Добавление картинки"), nullptr,
                   [&](std::vector<TTagPicture>& pictures, qsizetype) { pictures.push_back(added); });
}

void TEditor::ReplacePictureClick()
{
    const int index = CoverPage->SelectedPicture();
    if (index < 0 || size_t(index) >= FPictures.size() || !Dialogs.OpenPicture)
        return;
    const TTagPicture shown = FPictures[size_t(index)];
    TCoverPicture picture;
    if (!AskPicture(picture))
        return;
    ChangePictures(QStringLiteral("Замена картинки"), &shown, [&](std::vector<TTagPicture>& pictures, qsizetype at) {
        pictures[size_t(at)].MimeType = picture.MimeType();
        pictures[size_t(at)].Data = picture.Bytes();
    });
}

void TEditor::RemovePictureClick()
{
    const int index = CoverPage->SelectedPicture();
    if (index < 0 || size_t(index) >= FPictures.size())
        return;
    const TTagPicture shown = FPictures[size_t(index)];
    ChangePictures(QStringLiteral("Удаление картинки"), &shown,
                   [](std::vector<TTagPicture>& pictures, qsizetype at) { pictures.erase(pictures.begin() + at); });
}

void TEditor::PictureTypeChosen(int type)
{
    const int index = CoverPage->SelectedPicture();
    if (index < 0 || size_t(index) >= FPictures.size() || FPictures[size_t(index)].Type == type)
        return;
    const TTagPicture shown = FPictures[size_t(index)];
    ChangePictures(QStringLiteral("Смена типа картинки"), &shown,
                   [&](std::vector<TTagPicture>& pictures, qsizetype at) { pictures[size_t(at)].Type = type; });
}

void TEditor::tbImageDelClick()
{
    if (FCover.IsEmpty())
        return;
    CoverChanged(TCoverPicture());
}

void TEditor::tbImageSaveClick()
{
    if (FCover.IsEmpty() || !Dialogs.SavePicture)
        return;
    const QString file = FirstSongFile();
    const QString proposed =
        file.isEmpty() ? QString() : QFileInfo(file).dir().filePath(QStringLiteral("cover") + FCover.Extension());
    const QString path = Dialogs.SavePicture(proposed);
    if (path.isEmpty())
        return;
    QString error;
    if (!FCover.SaveToFile(path, &error))
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось сохранить %1 (%2)").arg(path, error));
}

void TEditor::ImagePreview()
{
    if (FCover.IsEmpty())
        return;
    CoverPage->Panel->SetGrey(false);
    if (Dialogs.Preview)
        Dialogs.Preview(CoverImage(FCover));
}

void TEditor::ResetCoverSearchMenu()
{
    CoverPage->piCoverArt->setText(QStringLiteral("Cover Art Archive"));
    CoverPage->piAmazon->setText(QStringLiteral("Amazon"));
    CoverPage->piDiscogs->setText(QStringLiteral("Discogs"));
    for (QAction* action : {CoverPage->piCoverArt, CoverPage->piAmazon, CoverPage->piDiscogs}) {
        action->setEnabled(true);
        action->setChecked(false);
    }
}

void TEditor::ResetLyricsMenu()
{
    LyricsPage->piLyricsURL->setText(QStringLiteral("URL"));
    LyricsPage->piLyricsURL->setEnabled(false);
    for (QAction* action : LyricsPage->pmLyricsFind->actions()) {
        if (!action->isCheckable())
            continue;
        action->setText(action->data().toString());
        action->setEnabled(true);
        action->setChecked(false);
    }
}

bool TEditor::LoadLyricsFromFile(const QString& path)
{
    QFile file(path);
    QString why;
    if (!OpenRegularFile(file, &why) || file.size() > kMaxLyricsFile) {
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось открыть %1 (%2)")
                           .arg(path, why.isEmpty() ? QStringLiteral("файл слишком велик") : why));
        return false;
    }
    const QString lyrics = LyricsFromText(file.readAll());
    // Loaded for several songs, the lyrics are meant for all of them: the field is ticked so that the
    // save writes what was loaded.
    if (Lyrics->CheckBoxVisible() && Lyrics->EnabledAll() && !Lyrics->Editing())
        Lyrics->CheckBox()->click();
    Lyrics->SetText(lyrics);
    return true;
}

void TEditor::tbOpenLyricsClick()
{
    if (!Dialogs.OpenText)
        return;
    const QString path = TakeOpenedFile(Dialogs.OpenText(OpenDialogFolder()));
    if (!path.isEmpty())
        LoadLyricsFromFile(path);
}

void TEditor::tbSaveLyricsClick()
{
    if (!ListViewGlobal)
        return;
    if (SeveralSelected()) {
        if (!Dialogs.ChooseFolder)
            return;
        const QString start = QFileInfo(FirstSongFile()).absolutePath();
        const QString folder =
            Dialogs.ChooseFolder(QStringLiteral("Выберите каталог, для сохранения слов песен, выбранных файлов"),
                                 start);
        if (folder.isEmpty())
            return;
        QString errors;
        SaveLyricsFiles(folder, SongsGlobal, ListViewGlobal->SelectedSongs(), FInterfaceMode, &errors);
        if (!errors.isEmpty()) {
            errors.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                           QStringLiteral("Не удалось сохранить") + errors);
        }
        return;
    }
    const int index = ListViewGlobal->FirstSelectedSong();
    if (index < 0 || index >= SongsGlobal.Count() || !Dialogs.SaveText)
        return;
    const TSong& song = SongsGlobal[index];
    QString proposed = LyricsFileName(song, FInterfaceMode);
    if (FInterfaceMode != imVK)
        proposed = QFileInfo(song.FileName).dir().filePath(proposed);
    const QString path = Dialogs.SaveText(proposed);
    if (path.isEmpty())
        return;
    QString error;
    if (!WriteFileAtomically(path, LyricsToText(Lyrics->Text()), &error))
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"),
                       QStringLiteral("Не удалось сохранить %1 (%2)").arg(path, error));
}

void TEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A third of the width each, but never less than their captions and the short fields' texts need.
    const int column = qMax(120, (width() - 35) / 3);
    FLeft->setFixedWidth(qMax(column, FLeft->layout()->minimumSize().width()));
    FMiddle->setFixedWidth(qMax(column, FMiddle->layout()->minimumSize().width()));
}

void TEditor::AlbumLookup(int service)
{
    if (!ListViewGlobal || !ListViewGlobal->HasSelectedSong())
        return;
    TSongs found;
    int result = 0;
    switch (service) {
    case 1: result = TAlbumSearchDialog::MusicBrainzSearch(ListViewGlobal, SongsGlobal, found, window()); break;
    case 2: {
        QString album;
        for (int index : ListViewGlobal->SelectedSongs())
            if (index >= 0 && index < SongsGlobal.Count() && !SongsGlobal[index].Album.trimmed().isEmpty()) {
                album = SongsGlobal[index].Album;
                break;
            }
        result = TAlbumSearchDialog::DiscogsSearch(ListViewGlobal, SongsGlobal, album, found, window());
        break;
    }
    case 3: result = TAlbumSearchDialog::FreeDBSearch(ListViewGlobal, SongsGlobal, found, window()); break;
    default: break;
    }
    if (result != 1)
        return;
    SongsFromWeb = found;
    ApplyWebResults();
}

void TEditor::ApplyWebResults(quint32 untouched)
{
    if (SongsFromWeb.IsEmpty())
        return;
    const TEditorField fields[] = {efTitle, efArtist, efNumber, efAlbum, efYear, efGenre};
    for (TEditorField field : fields) {
        if ((field == efNumber && FInterfaceMode == imCUE) || (untouched & (1U << field)) != 0)
            continue;
        const QString first = EditorFieldValue(SongsFromWeb[0], field);
        bool same = true;
        bool totals = false;
        for (const TSong& song : SongsFromWeb) {
            same = same && EditorFieldValue(song, field) == first;
            totals = totals || (field == efNumber && !song.TrackTotal.isEmpty());
        }
        QString token = EditorFieldToken(field);
        token.insert(token.size() - 1, QStringLiteral(" fromweb"));
        // The found track counts go along with the numbers, as the field shows them.
        if (totals)
            token += QStringLiteral("/<tracktotal fromweb>");
        TCustomCheck* check = Field(field);
        if (check->CheckBoxVisible())
            check->CheckBox()->setChecked(true);
        // The change handler previews the values in the list, as typing would.
        SetFieldText(field, same ? first : token);
        FieldChanged(check);
    }
}
