#include "ui/patterns/TagGeneratorPage.h"

#include "metadata/CueSongs.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "ui/patterns/ImportFilePanel.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/patterns/RegRepPanel.h"
#include "ui/browser/SongListView.h"
#include "ui/window/MainWindow.h"

#include <QButtonGroup>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TTagGeneratorPage::TTagGeneratorPage(TIniDocument* settings, const TIniDocument* rules, QWidget* parent)
    : TPatternPage(parent), FLogic(rules)
{
    // Captions come with the interface mode.
    QButtonGroup* buttons = AddPageButtons({QString(), QString(), QString()});

    QVBoxLayout* fileName = AddPage();
    frFileNameMask = new TMaskFilePanel(QStringLiteral("Маска файла"), settings, fileName->parentWidget());
    fileName->addWidget(frFileNameMask);
    fileName->addStretch();

    QVBoxLayout* fromTag = AddPage();
    QWidget* fromTagPage = fromTag->parentWidget();
    frTagString = new TMaskFilePanel(QStringLiteral("Создаем строку из тегов"), settings, fromTagPage);
    frTagMask = new TMaskFilePanel(QStringLiteral("Маска строки"), settings, fromTagPage);
    fromTag->addWidget(frTagString);
    fromTag->addWidget(frTagMask);
    fromTag->addStretch();

    QVBoxLayout* import = AddPage();
    frImport = new TImportFilePanel(import->parentWidget());
    frImport->Load = [this](const QString& file, QString* error) { return FLogic.LoadImportFile(file, error); };
    frImportMask = new TMaskFilePanel(QStringLiteral("Маска строки"), settings, import->parentWidget());
    import->addWidget(frImport);
    import->addWidget(frImportMask);
    import->addStretch();

    AddRulesPanel(&FLogic.Rules());

    for (TMaskFilePanel* mask : {frFileNameMask, frImportMask, frTagString, frTagMask})
        connect(mask, &TMaskFilePanel::Changed, this, &TTagGeneratorPage::ControlsChanged);
    connect(frRegRep, &TRegRepPanel::Changed, this, &TTagGeneratorPage::Recompute);
    connect(frImport, &TImportFilePanel::Loaded, this, &TTagGeneratorPage::Recompute);
    connect(buttons, &QButtonGroup::idClicked, this, &TTagGeneratorPage::SelectButton);
    SetInterfaceMode(imFiles);
}

void TTagGeneratorPage::SetInterfaceMode(TInterfaceMode mode)
{
    FLogic.Mode = mode;
    const QStringList captions = TTagGenerator::PageCaptions(mode);
    for (int i = 0; i < PageButtons.size(); ++i) {
        PageButtons[i]->setVisible(i < captions.size());
        PageButtons[i]->setText(captions.value(i));
    }
    SelectButton(0);
}

void TTagGeneratorPage::SelectButton(int button)
{
    PageButtons.value(button)->setChecked(true);
    const TTagSourcePage page = TTagGenerator::PageForButton(FLogic.Mode, button);
    if (page == FLogic.Page && Pages->currentIndex() == int(page))
        return;
    FLogic.Page = page;
    Pages->setCurrentIndex(int(page));
    PageChanged();
}

void TTagGeneratorPage::PageChanged()
{
    // Back to the plain view first: captions and columns of another page must not linger.
    TSongListView* list = nullptr;
    const TSongs* songs = nullptr;
    if (PreviewTarget(list, songs)) {
        list->Model()->SetFirstColumnTitle(QStringLiteral("Имя"));
        RefreshFileList(list->Model(), *songs);
    }
    Recompute();
}

void TTagGeneratorPage::TakeControls()
{
    FLogic.FileMask = frFileNameMask->Text();
    FLogic.TagPattern = frTagString->Text();
    FLogic.TagMask = frTagMask->Text();
    FLogic.ImportMask = frImportMask->Text();
}

void TTagGeneratorPage::ShowPreview(TSongListView* list, const TSongs& songs, const TSongListRows& rows)
{
    const QVector<TTagPreviewRow> preview = FLogic.Preview(songs, rows);
    TSongListModel* model = list->Model();
    model->SetFirstColumnTitle(FLogic.ColumnCaption());
    ForEachSongRow(rows, songs, int(preview.size()), [&](int i, int next) {
        const TTagPreviewRow& item = preview[next];
        TSongListRow row = model->Row(i);
        // On the file-name page the caption stays the one the list was given.
        if (FLogic.Page != tpFileName)
            row.Caption = item.Caption;
        if (FLogic.Mode != imCUE)
            row.Sub[0] = item.Result.Track;
        row.Sub[1] = item.Result.Title;
        row.Sub[2] = item.Result.Artist;
        row.Sub[3] = item.Result.Album;
        row.Sub[4] = item.Result.Year;
        row.Sub[5] = item.Result.Genre;
        model->SetRow(i, row);
    });
}

bool TTagGeneratorPage::SaveFiles(TSongListView* list, TSongs& songs)
{
    if (!list)
        return false;
    ReadFiles(list, songs);
    FLogic.WriteOther = [](int song, const TSong& result) { return song >= 0 && WriteCueTrack(song, result); };
    if (FLogic.Mode != imFiles && FLogic.Mode != imCUE)
        FLogic.WriteOther = nullptr;   // a player's songs are written by its own page
    const TSongListRows rows = ListRows(list);
    return RunBatch(
        list, songs, [&](TProgressSink& progress) { return FLogic.Save(songs, rows, progress); },
        &TTagGenerator::FailureMessage, TOutcome(QStringLiteral("Сохранено файлов"), QStringLiteral("записано")));
}
