#include "ui/Editor.h"

#include "patterns/PatternEngine.h"
#include "patterns/TrackNumbering.h"
#include "platform/IniDocument.h"
#include "shell/Settings.h"
#include "ui/CheckEdit.h"
#include "ui/DataModule.h"
#include "ui/Images.h"
#include "ui/Messages.h"
#include "ui/Progress.h"
#include "ui/SongListView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString LinkCaption(const QString& caption, const QString& colour = QString())
{
    const QString style = colour.isEmpty() ? QStringLiteral("color: palette(window-text);")
                                           : QStringLiteral("color: %1;").arg(colour);
    return QStringLiteral("<a href=\"#\" style=\"%1\">%2</a>").arg(style, caption.toHtmlEscaped());
}

}  // namespace

TEditor::TEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Editor1"));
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

    // Three segments switch three pages whose own tabs stay hidden; the row keeps them centred.
    FSegments = new QWidget(panel);
    auto* segLayout = new QHBoxLayout(FSegments);
    segLayout->setContentsMargins(0, 0, 0, 0);
    segLayout->setSpacing(0);
    segLayout->addStretch(1);
    auto* group = new QButtonGroup(this);
    FSegmentCaptions[0] = QStringLiteral("Стандартные поля");
    FSegmentCaptions[1] = QStringLiteral("Слова песни");
    FSegmentCaptions[2] = QStringLiteral("Обложка");
    for (int i = 0; i < 3; ++i) {
        FSegmentButtons[i] = new QToolButton(FSegments);
        FSegmentButtons[i]->setText(FSegmentCaptions[i]);
        FSegmentButtons[i]->setCheckable(true);
        FSegmentButtons[i]->setMinimumWidth(120);
        group->addButton(FSegmentButtons[i], i);
        segLayout->addWidget(FSegmentButtons[i]);
    }
    segLayout->addStretch(1);
    FSegmentButtons[0]->setChecked(true);
    FSegmentButtons[2]->hide();
    connect(group, &QButtonGroup::idClicked, this, &TEditor::SetCurrentPage);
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
    left->addWidget(Number, 0, 0, 1, 2);
    left->addWidget(Genre, 0, 2, 1, 4);
    left->addWidget(Title, 1, 0, 1, 6);
    left->addWidget(Artist, 2, 0, 1, 6);
    left->addWidget(Album, 3, 0, 1, 4);
    left->addWidget(Year, 3, 4, 1, 2);
    left->setRowStretch(4, 1);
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
    for (QWidget* w : {static_cast<QWidget*>(Composer), static_cast<QWidget*>(Copyright),
                       static_cast<QWidget*>(URL), static_cast<QWidget*>(Encoder)})
        rightLayout->addWidget(w);
    rightLayout->addStretch(1);
    WebLookup = new QToolBar(FStandard);
    WebLookup->setOrientation(Qt::Vertical);
    WebLookup->setIconSize(QSize(16, 16));
    for (const char* caption : {"AcoustID - поиск по аудио отпечатку", "MusicBrainz", "Discogs",
                                "FreeDB / TrackType / GnuDB"}) {
        QAction* action = WebLookup->addAction(ToolImage(QStringLiteral("lookup")), QString::fromUtf8(caption));
        action->setToolTip(QString::fromUtf8(caption));
        // The online lookups arrive with their own work.
        action->setEnabled(false);
    }
    columns->addWidget(FLeft);
    columns->addWidget(FMiddle);
    columns->addWidget(right, 1);
    columns->addWidget(WebLookup);
    FPages->addWidget(FStandard);

    auto* lyricsPage = new QWidget(FPages);
    auto* lyricsLayout = new QVBoxLayout(lyricsPage);
    lyricsLayout->setContentsMargins(0, 0, 0, 0);
    Lyrics = new TCheckMemo(lyricsPage);
    lyricsLayout->addWidget(Lyrics);
    FPages->addWidget(lyricsPage);

    Number->SetCaption(LinkCaption(QStringLiteral("Номер:")));
    Number->EditLabel()->setToolTip(QStringLiteral("Форматировать номер трека"));
    Title->SetCaption(QStringLiteral("Название:"));
    Artist->SetCaption(QStringLiteral("Артист:"));
    Album->SetCaption(QStringLiteral("Альбом:"));
    Year->SetCaption(QStringLiteral("Год:"));
    Genre->SetCaption(LinkCaption(QStringLiteral("Жанр:")));
    Genre->EditLabel()->setToolTip(QStringLiteral("Список собственных жанров"));
    Comment->SetCaption(QStringLiteral("Коментарий:"));
    Composer->SetCaption(QStringLiteral("Композитор:"));
    Copyright->SetCaption(QStringLiteral("Копирайт:"));
    URL->SetCaption(LinkCaption(QStringLiteral("URL:"), QStringLiteral("blue")));
    URL->EditLabel()->setToolTip(QStringLiteral("Перейти по ссылке"));
    Encoder->SetCaption(QStringLiteral("Кодер:"));
    Lyrics->SetCaption(QStringLiteral("Слова песни:"));
    Lyrics->Memo()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    for (int f = 0; f < efCount; ++f) {
        TCustomCheck* check = Field(TEditorField(f));
        if (auto* edit = qobject_cast<TCheckEdit*>(check))
            edit->SetATag(EditorFieldToken(TEditorField(f)));
        else if (auto* memo = qobject_cast<TCheckMemo*>(check))
            memo->SetATag(EditorFieldToken(TEditorField(f)));
    }

    if (TdmMM* dm = dmMM()) {
        for (TCustomCheck* field : {static_cast<TCustomCheck*>(Title), static_cast<TCustomCheck*>(Artist),
                                    static_cast<TCustomCheck*>(Album), static_cast<TCustomCheck*>(Comment),
                                    static_cast<TCustomCheck*>(Composer), static_cast<TCustomCheck*>(Copyright),
                                    static_cast<TCustomCheck*>(Encoder), static_cast<TCustomCheck*>(Lyrics)})
            field->SetPopupMenu(dm->pmExpandedPopupEdit);
    }

    for (TCheckEdit* edit : {Number, Title, Artist, Album, Year, Composer, Copyright, URL, Encoder})
        connect(edit, &TCustomCheck::OnChange, this, &TEditor::FieldChanged);
    connect(Genre->ComboBox(), &QComboBox::editTextChanged, this, [this] { FieldChanged(Genre); });
    connect(Comment->Memo(), &QPlainTextEdit::textChanged, this, [this] { FieldChanged(Comment); });
    connect(Lyrics->Memo(), &QPlainTextEdit::textChanged, this, [this] { FieldChanged(Lyrics); });
    connect(Number->EditLabel(), &QLabel::linkActivated, this, [this] { LinkClicked(efNumber); });
    connect(Genre->EditLabel(), &QLabel::linkActivated, this, [this] { LinkClicked(efGenre); });
    connect(URL->EditLabel(), &QLabel::linkActivated, this, [this] { LinkClicked(efURL); });

    MergeUserGenres();
    FContent->setCurrentIndex(0);
}

void TEditor::SetCoverPage(QWidget* page)
{
    page->setParent(FPages);
    while (FPages->count() > 2)
        FPages->removeWidget(FPages->widget(2));
    FPages->addWidget(page);
    FCoverPage = true;
    SetInterfaceMode(FInterfaceMode);
}

bool TEditor::ContentVisible() const { return FContent->currentIndex() == 1; }

void TEditor::HideContent() { FContent->setCurrentIndex(0); }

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
    return values;
}

void TEditor::SetInterfaceMode(TInterfaceMode mode)
{
    FInterfaceMode = mode;
    for (int f = 0; f < efCount; ++f)
        Field(TEditorField(f))->SetEnabledAll(true);
    for (QToolButton* b : FSegmentButtons)
        b->setEnabled(true);
    FSegmentButtons[1]->show();
    FSegmentButtons[2]->setVisible(FCoverPage);
    WebLookup->show();
    switch (mode) {
    case imCUE:
        Number->SetEnabledAll(false);
        FSegmentButtons[2]->hide();
        break;
    case imIPod:
        for (TEditorField f : {efCopyright, efURL, efEncoder})
            Field(f)->SetEnabledAll(false);
        break;
    case imVK:
        for (TEditorField f : {efNumber, efCopyright, efURL, efEncoder, efComposer, efComment, efGenre, efYear})
            Field(f)->SetEnabledAll(false);
        SetCurrentPage(0);
        FSegmentButtons[2]->hide();
        WebLookup->hide();
        break;
    default:
        break;
    }
    if (FPages->currentIndex() == 2 && !FSegmentButtons[2]->isVisible())
        SetCurrentPage(0);
}

int TEditor::CurrentPage() const { return FPages->currentIndex(); }

void TEditor::SetCurrentPage(int page)
{
    if (page < 0 || page >= FPages->count())
        return;
    FPages->setCurrentIndex(page);
    FSegmentButtons[page]->setChecked(true);
}

QString TEditor::SegmentCaption(int page) const { return FSegmentButtons[page]->text(); }

void TEditor::MarkModified()
{
    FModified = true;
    const int page = CurrentPage();
    if (page < 0 || page > 2 || FPageMarked[page])
        return;
    FPageMarked[page] = true;
    FSegmentButtons[page]->setText(FSegmentCaptions[page] + QStringLiteral(" *"));
}

void TEditor::ClearModifiedMarks()
{
    for (int page = 0; page < 3; ++page) {
        if (FPageMarked[page])
            FSegmentButtons[page]->setText(FSegmentCaptions[page]);
        FPageMarked[page] = false;
    }
    FModified = false;
}

void TEditor::RevertListPreview()
{
    if (!FPageMarked[0] || !ListViewGlobal)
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
    SongsFromWeb = TSongs();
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
                SetFieldText(TEditorField(f), song.*EditorFieldMember(TEditorField(f)));
            continue;
        }
        for (int f = 0; f < efCount; ++f) {
            const QString& value = song.*EditorFieldMember(TEditorField(f));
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
}

void TEditor::FieldChanged(TCustomCheck* sender)
{
    if (ReadNow || iPodReadNow)
        return;
    MarkModified();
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
        const QString value = FieldValueForSong(text, SongsGlobal[index], SongsFromWeb, k);
        if (FInterfaceMode == imVK) {
            if (field == efTitle)
                model->SetCaption(row, value);
            else if (field == efArtist || field == efAlbum)
                model->SetSubItem(row, column - 3, value);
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

bool TEditor::SaveFiles(TSongListView* list, const TSongs& songs)
{
    if (!list)
        return false;
    ListViewGlobal = list;
    SongsGlobal = songs;
    const TEditorValues values = Values();
    const QVector<int> selected = list->SelectedSongs();
    TProgress* progress = TProgress::Init(window());
    bool saveGenres = true;
    const TIniDocument& settings = FSettings ? *FSettings : SettingsIni();
    saveGenres = settings.ReadBool(QStringLiteral("Main"), QStringLiteral("GenreSave"), true);
    const TEditorSaveResult result =
        SaveEditorSongs(selected, SongsGlobal, values, SongsFromWeb, WriterForMode(), *progress, saveGenres,
                        [this](const QString& genre) { return KnownGenre(genre); });
    progress->Finish();
    for (const QString& genre : result.NewGenres) {
        AddGenre(genre);
        UserGenres().Add(genre);
    }
    if (!result.NewGenres.isEmpty())
        Q_EMIT GenresAdded(result.NewGenres);
    ReadFiles(list, SongsGlobal);
    if (result.Ok())
        return true;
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
    case efNumber:
        if (NumberDialog && Number->Editing()) {
            const QString text = NumberDialog(Number->Text(), int(ListViewGlobal ? ListViewGlobal->SelectedSongs().size() : 0));
            if (!text.isEmpty())
                Number->SetText(text);
        }
        break;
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
            QDesktopServices::openUrl(url);
        break;
    }
    default:
        break;
    }
}

void TEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int column = qMax(120, (width() - 35) / 3);
    FLeft->setFixedWidth(column);
    FMiddle->setFixedWidth(column);
}
