#include "ui/patterns/RenameGeneratorPage.h"

#include "metadata/CueSongs.h"
#include "patterns/CueReferences.h"
#include "platform/FileUtils.h"
#include "shell/Settings.h"
#include "ui/window/SharedMenus.h"
#include "ui/patterns/ImportFilePanel.h"
#include "ui/window/InputBox.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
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
    : TPatternPage(parent), FLogic(rules), FSettings(settings)
{
    FLogic.LoadSettings(Settings());
    QButtonGroup* pageGroup = AddPageButtons({QStringLiteral("Тег файла"), QStringLiteral("Импорт")});

    QVBoxLayout* fromTag = AddPage();
    frMaskFile = new TMaskFilePanel(QStringLiteral("Маска файла"), settings, fromTag->parentWidget());
    fromTag->addWidget(frMaskFile);
    auto* track = new QGroupBox(QStringLiteral("Номер трека"), fromTag->parentWidget());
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
    fromTag->addWidget(track);
    fromTag->addStretch();

    QVBoxLayout* import = AddPage();
    frImport = new TImportFilePanel(import->parentWidget());
    frImport->Load = [this](const QString& file, QString* error) { return FLogic.LoadImportFile(file, error); };
    import->addWidget(frImport);
    import->addStretch();

    QVBoxLayout* cueLayout = AddPage();
    QWidget* cue = cueLayout->parentWidget();
    auto* cueRow = new QHBoxLayout();
    edCue = new QLineEdit(cue);
    bCueBrowse = new QToolButton(cue);
    bCueBrowse->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    cueRow->addWidget(edCue, 1);
    cueRow->addWidget(bCueBrowse);
    cueLayout->addLayout(cueRow);
    cueLayout->addStretch();

    FToolBar = new QWidget(this);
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
    for (QWidget* w :
         std::initializer_list<QWidget*>{tbNotAdmissibleSymbols, tbUnicodeCharsUse, tbCutFileName, seCutLength})
        bar->addWidget(w);
    bar->addStretch();
    LeftColumn()->addWidget(FToolBar);

    AddRulesPanel(&FLogic.Rules());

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
    TSongListView* list = nullptr;
    const TSongs* songs = nullptr;
    if (PreviewTarget(list, songs))
        RefreshFileList(list->Model(), *songs);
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
    FLogic.CueFolder = CueFolder();
}

void TRenameGeneratorPage::ShowPreview(TSongListView* list, const TSongs& songs, const TSongListRows& rows)
{
    ReadNow = true;
    const QStringList captions = FLogic.Preview(songs, rows);
    edCue->setEnabled(list->HasSelectedSong());
    edCue->setText(FLogic.CueEdit());
    TSongListModel* model = list->Model();
    ForEachSongRow(rows, songs, int(captions.size()),
                   [&](int i, int next) { model->SetCaption(i, captions.at(next)); });
    ReadNow = false;
}

void TRenameGeneratorPage::CueEditChanged(const QString& text)
{
    TSongListView* list = nullptr;
    const TSongs* songs = nullptr;
    if (ReadNow || !PreviewTarget(list, songs))
        return;
    FLogic.SetCueEdit(text);
    const TSongListRows rows = ListRows(list);
    const QStringList captions = FLogic.CueCaptions(*songs, rows, text);
    ForEachSongRow(rows, *songs, int(captions.size()), [&](int i, int next) {
        if (rows[i].Selected)
            list->Model()->SetCaption(i, captions.at(next));
    });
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
            const QStringList sheets =
                QDir(folder).entryList({QStringLiteral("*.cue"), QStringLiteral("*.CUE")}, QDir::Files, QDir::Name);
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
    return RunBatch(
        list, songs, [&](TProgressSink& progress) { return FLogic.Rename(songs, rows, progress); },
        &TRenameGenerator::FailureMessage,
        TOutcome(QStringLiteral("Переименовано файлов"), QStringLiteral("переименовано")));
}
