#include "ui/patterns/RenameGeneratorPage.h"

#include "metadata/CueSongs.h"
#include "patterns/CueReferences.h"
#include "platform/FileUtils.h"
#include "shell/Settings.h"
#include "ui/window/SharedMenus.h"
#include "ui/patterns/ImportFilePanel.h"
#include "ui/window/InputBox.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/patterns/RegRepPanel.h"
#include "ui/browser/SongListView.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TRenameGeneratorPage::TRenameGeneratorPage(TIniDocument* settings, const TIniDocument* rules, QWidget* parent)
    : QWidget(parent), FLogic(rules), FSettings(settings)
{
    FLogic.LoadSettings(Settings());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* leftSide = new QWidget(this);
    auto* left = new QVBoxLayout(leftSide);
    left->setContentsMargins(0, 0, 0, 0);

    FSegments = new QWidget(leftSide);
    auto* segments = new QHBoxLayout(FSegments);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* pageGroup = new QButtonGroup(this);
    for (const QString& caption : {QStringLiteral("Тег файла"), QStringLiteral("Импорт")}) {
        auto* b = new QToolButton(FSegments);
        b->setText(caption);
        b->setCheckable(true);
        pageGroup->addButton(b, int(PageButtons.size()));
        segments->addWidget(b);
        PageButtons << b;
    }
    segments->addStretch();
    left->addWidget(FSegments);

    Pages = new QStackedWidget(leftSide);
    auto* fromTag = new QWidget(Pages);
    auto* fromTagLayout = new QVBoxLayout(fromTag);
    fromTagLayout->setContentsMargins(0, 0, 0, 0);
    frMaskFile = new TMaskFilePanel(QStringLiteral("Маска файла"), settings, fromTag);
    fromTagLayout->addWidget(frMaskFile);
    auto* track = new QGroupBox(QStringLiteral("Номер трека"), fromTag);
    auto* trackLayout = new QHBoxLayout(track);
    trackLayout->setContentsMargins(4, 2, 4, 2);
    auto* trackGroup = new QButtonGroup(this);
    const QStringList trackCaptions = {QStringLiteral("x"), QStringLiteral("0x"), QStringLiteral("00x")};
    const QStringList trackHints = {QStringLiteral("Формат номера трека x (1,2,3)"),
                                    QStringLiteral("Формат номера трека 0x (01,02,03)"),
                                    QStringLiteral("Формат номера трека 00x (001,002,003)")};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(track);
        b->setObjectName(QStringLiteral("spTrackParam_") + trackCaptions[i]);
        b->setText(trackCaptions[i]);
        b->setToolTip(trackHints[i]);
        b->setCheckable(true);
        trackGroup->addButton(b, i + 1);
        trackLayout->addWidget(b);
        TrackButtons << b;
    }
    TrackButtons.value(FLogic.TrackWidth - 1)->setChecked(true);
    trackLayout->addStretch();
    fromTagLayout->addWidget(track);
    fromTagLayout->addStretch();
    Pages->addWidget(fromTag);

    auto* import = new QWidget(Pages);
    auto* importLayout = new QVBoxLayout(import);
    importLayout->setContentsMargins(0, 0, 0, 0);
    frImport = new TImportFilePanel(import);
    frImport->Load = [this](const QString& file, QString* error) { return FLogic.LoadImportFile(file, error); };
    importLayout->addWidget(frImport);
    importLayout->addStretch();
    Pages->addWidget(import);

    auto* cue = new QWidget(Pages);
    auto* cueLayout = new QVBoxLayout(cue);
    cueLayout->setContentsMargins(0, 0, 0, 0);
    auto* cueRow = new QHBoxLayout();
    edCue = new QLineEdit(cue);
    bCueBrowse = new QToolButton(cue);
    bCueBrowse->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    cueRow->addWidget(edCue, 1);
    cueRow->addWidget(bCueBrowse);
    cueLayout->addLayout(cueRow);
    cueLayout->addStretch();
    Pages->addWidget(cue);
    left->addWidget(Pages, 1);

    FToolBar = new QWidget(leftSide);
    auto* bar = new QHBoxLayout(FToolBar);
    bar->setContentsMargins(0, 0, 0, 0);
    tbNotAdmissibleSymbols = new QToolButton(FToolBar);
    tbNotAdmissibleSymbols->setText(QStringLiteral("\\/:*?"));
    tbNotAdmissibleSymbols->setToolTip(QStringLiteral("Замена недопустимых символов"));
    tbUnicodeCharsUse = new QToolButton(FToolBar);
    tbUnicodeCharsUse->setText(QStringLiteral("Юникод"));
    tbUnicodeCharsUse->setToolTip(QStringLiteral("Использовать юникодовые символы в имени файла"));
    tbUnicodeCharsUse->setCheckable(true);
    tbUnicodeCharsUse->setChecked(true);
    tbCutFileName = new QToolButton(FToolBar);
    tbCutFileName->setText(QStringLiteral("Обрезать"));
    tbCutFileName->setToolTip(QStringLiteral("Обрезать имя файла"));
    tbCutFileName->setCheckable(true);
    seCutLength = new QSpinBox(FToolBar);
    seCutLength->setRange(1, 255);
    seCutLength->setValue(127);
    seCutLength->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{tbNotAdmissibleSymbols, tbUnicodeCharsUse, tbCutFileName, seCutLength})
        bar->addWidget(w);
    bar->addStretch();
    left->addWidget(FToolBar);
    layout->addWidget(leftSide, 1);

    frRegRep = new TRegRepPanel(&FLogic.Rules(), this);
    layout->addWidget(frRegRep, 1);

    connect(pageGroup, &QButtonGroup::idClicked, this, &TRenameGeneratorPage::SelectPage);
    connect(trackGroup, &QButtonGroup::idClicked, this, &TRenameGeneratorPage::SetTrackWidth);
    connect(frMaskFile, &TMaskFilePanel::Changed, this, &TRenameGeneratorPage::ControlsChanged);
    connect(frRegRep, &TRegRepPanel::Changed, this, &TRenameGeneratorPage::ControlsChanged);
    connect(frImport, &TImportFilePanel::Loaded, this, &TRenameGeneratorPage::ControlsChanged);
    connect(tbUnicodeCharsUse, &QToolButton::toggled, this, &TRenameGeneratorPage::ControlsChanged);
    connect(tbCutFileName, &QToolButton::toggled, this, [this](bool on) {
        seCutLength->setEnabled(on);
        ControlsChanged();
    });
    connect(seCutLength, &QSpinBox::valueChanged, this, &TRenameGeneratorPage::ControlsChanged);
    connect(tbNotAdmissibleSymbols, &QToolButton::clicked, this, &TRenameGeneratorPage::NotAdmissibleSymbolsClick);
    connect(edCue, &QLineEdit::textChanged, this, &TRenameGeneratorPage::CueEditChanged);
    connect(bCueBrowse, &QToolButton::clicked, this, &TRenameGeneratorPage::CueBrowseClick);
    SelectPage(0);
}

TIniDocument& TRenameGeneratorPage::Settings() const { return FSettings ? *FSettings : SettingsIni(); }

void TRenameGeneratorPage::SetInterfaceMode(TInterfaceMode mode)
{
    FLogic.Mode = mode;
    if (mode == imFiles) {
        if (FLogic.Page == rpCue)
            SelectPage(0);
        FSegments->show();
        FToolBar->show();
        frRegRep->show();
    } else if (mode == imCUE) {
        FLogic.Page = rpCue;
        Pages->setCurrentIndex(int(rpCue));
        FSegments->hide();
        FToolBar->hide();
        frRegRep->hide();
    }
}

void TRenameGeneratorPage::SelectPage(int page)
{
    page = qBound(0, page, 1);
    PageButtons.value(page)->setChecked(true);
    FLogic.Page = TRenamePage(page);
    Pages->setCurrentIndex(page);
    if (ListViewGlobal)
        RefreshFileList(ListViewGlobal->Model(), SongsGlobal);
    Recompute();
}

void TRenameGeneratorPage::SetTrackWidth(int width)
{
    FLogic.SetTrackWidth(width, &Settings());
    TrackButtons.value(FLogic.TrackWidth - 1)->setChecked(true);
    Recompute();
}

void TRenameGeneratorPage::NotAdmissibleSymbolsClick()
{
    QString answer = QString(FLogic.ReplaceSymbol);
    if (!InputQuery(window(), QStringLiteral("Заменять"), TRenameGenerator::ReplaceSymbolPrompt(), answer))
        return;
    QString message;
    if (!FLogic.SetReplaceSymbol(answer, &Settings(), &message)) {
        ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"), message);
        return;
    }
    Recompute();
}

void TRenameGeneratorPage::TakeControls()
{
    FLogic.Mask = frMaskFile->Text();
    FLogic.UnicodeChars = tbUnicodeCharsUse->isChecked();
    FLogic.CutName = tbCutFileName->isChecked();
    FLogic.CutLength = seCutLength->value();
}

void TRenameGeneratorPage::ControlsChanged()
{
    TakeControls();
    Recompute();
}

void TRenameGeneratorPage::Recompute()
{
    if (ListViewGlobal)
        ReadFiles(ListViewGlobal, SongsGlobal);
}

void TRenameGeneratorPage::ReadFiles(TSongListView* list, const TSongs& songs)
{
    if (!list)
        return;
    ListViewGlobal = list;
    SongsGlobal = songs;
    TakeControls();
    FLogic.CueFolder = CueFolder();
    ReadNow = true;
    const TSongListRows rows = ListRows(list);
    const QStringList captions = FLogic.Preview(songs, rows);
    edCue->setEnabled(list->HasSelectedSong());
    edCue->setText(FLogic.CueEdit());
    TSongListModel* model = list->Model();
    int next = 0;
    for (int i = 0; i < rows.size() && next < captions.size(); ++i) {
        if (HasSong(songs, rows[i]))
            model->SetCaption(i, captions.at(next++));
    }
    ReadNow = false;
}

void TRenameGeneratorPage::CueEditChanged(const QString& text)
{
    if (ReadNow || !ListViewGlobal)
        return;
    FLogic.SetCueEdit(text);
    const TSongListRows rows = ListRows(ListViewGlobal);
    const QStringList captions = FLogic.CueCaptions(SongsGlobal, rows, text);
    int next = 0;
    for (int i = 0; i < rows.size() && next < captions.size(); ++i) {
        if (!HasSong(SongsGlobal, rows[i]))
            continue;
        const QString& caption = captions.at(next++);
        if (rows[i].Selected)
            ListViewGlobal->Model()->SetCaption(i, caption);
    }
}

QString TRenameGeneratorPage::CueFolder() const
{
    const QString sheet = SharedCueSheet().FileName();
    return FLogic.Mode != imCUE || sheet.isEmpty() ? QString() : QFileInfo(sheet).absolutePath();
}

void TRenameGeneratorPage::CueBrowseClick()
{
    const QString folder = CueFolder();
    const QString file = QFileDialog::getOpenFileName(window(), QString(), folder, TSharedMenus::AudioFilter());
    if (!file.isEmpty())
        edCue->setText(folder.isEmpty() ? file : QDir(folder).relativeFilePath(file));
}

bool TRenameGeneratorPage::RenameFiles(TSongListView* list, TSongs& songs)
{
    if (!list)
        return false;
    const TSongListRows rows = ListRows(list);
    FLogic.Mask = frMaskFile->Text();
    FLogic.CueSheets.clear();
    if (FLogic.Mode == imFiles) {
        // The sheets beside the renamed files keep pointing at them.
        QSet<QString> folders;
        for (const TListRow& row : rows)
            if (row.Selected && HasSong(songs, row))
                folders.insert(QFileInfo(songs[row.Song].FileName).absolutePath());
        for (const QString& folder : folders) {
            const QStringList sheets = QDir(folder).entryList({QStringLiteral("*.cue"), QStringLiteral("*.CUE")},
                                                              QDir::Files, QDir::Name);
            for (const QString& sheet : sheets)
                FLogic.CueSheets << NormalizePath(folder + QLatin1Char('/') + sheet);
        }
        FLogic.CueSheets.removeDuplicates();
    } else if (FLogic.Mode == imCUE) {
        FLogic.CueFolder = CueFolder();
        FLogic.SetCueEdit(edCue->text());
        FLogic.SetCueReference = [](int song, const QString& reference, QString* error) {
            const QString sheet = SharedCueSheet().FileName();
            if (!SetCueSheetTrackFile(sheet, song, reference, error))
                return false;
            // The loaded sheet must not write the old reference back on the next tag save.
            SharedCueSheet().LoadFromFile(sheet);
            return true;
        };
    }
    TProgress* progress = TProgress::Init(window());
    const TBatchResult result = FLogic.Rename(songs, rows, *progress);
    progress->Finish();
    ReadFiles(list, songs);
    if (result.Ok())
        return true;
    QString text = TRenameGenerator::FailureMessage(result);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"), text);
    return false;
}
