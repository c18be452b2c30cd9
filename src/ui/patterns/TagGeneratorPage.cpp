#include "ui/patterns/TagGeneratorPage.h"

#include "metadata/CueSongs.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "ui/patterns/ImportFilePanel.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/patterns/RegRepPanel.h"
#include "ui/browser/SongListView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TTagGeneratorPage::TTagGeneratorPage(TIniDocument* settings, const TIniDocument* rules, QWidget* parent)
    : QWidget(parent), FLogic(rules)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* leftSide = new QWidget(this);
    auto* left = new QVBoxLayout(leftSide);
    left->setContentsMargins(0, 0, 0, 0);

    // The segmented button over pages whose tabs are hidden.
    auto* segments = new QHBoxLayout();
    segments->setSpacing(0);
    FButtons = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(leftSide);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        FButtons->addButton(b, i);
        segments->addWidget(b);
        PageButtons << b;
    }
    segments->addStretch();
    left->addLayout(segments);

    Pages = new QStackedWidget(leftSide);
    auto* fileName = new QWidget(Pages);
    auto* fileNameLayout = new QVBoxLayout(fileName);
    fileNameLayout->setContentsMargins(0, 0, 0, 0);
    frFileNameMask = new TMaskFilePanel(QStringLiteral("Маска файла"), settings, fileName);
    fileNameLayout->addWidget(frFileNameMask);
    fileNameLayout->addStretch();
    Pages->addWidget(fileName);

    auto* fromTag = new QWidget(Pages);
    auto* fromTagLayout = new QVBoxLayout(fromTag);
    fromTagLayout->setContentsMargins(0, 0, 0, 0);
    frTagString = new TMaskFilePanel(QStringLiteral("Создаем строку из тегов"), settings, fromTag);
    frTagMask = new TMaskFilePanel(QStringLiteral("Маска строки"), settings, fromTag);
    fromTagLayout->addWidget(frTagString);
    fromTagLayout->addWidget(frTagMask);
    fromTagLayout->addStretch();
    Pages->addWidget(fromTag);

    auto* import = new QWidget(Pages);
    auto* importLayout = new QVBoxLayout(import);
    importLayout->setContentsMargins(0, 0, 0, 0);
    frImport = new TImportFilePanel(import);
    frImport->Load = [this](const QString& file, QString* error) { return FLogic.LoadImportFile(file, error); };
    frImportMask = new TMaskFilePanel(QStringLiteral("Маска строки"), settings, import);
    importLayout->addWidget(frImport);
    importLayout->addWidget(frImportMask);
    importLayout->addStretch();
    Pages->addWidget(import);
    left->addWidget(Pages, 1);
    layout->addWidget(leftSide, 1);

    frRegRep = new TRegRepPanel(&FLogic.Rules(), this);
    layout->addWidget(frRegRep, 1);

    for (TMaskFilePanel* mask : {frFileNameMask, frImportMask, frTagString, frTagMask})
        connect(mask, &TMaskFilePanel::Changed, this, &TTagGeneratorPage::MasksChanged);
    connect(frRegRep, &TRegRepPanel::Changed, this, &TTagGeneratorPage::Recompute);
    connect(frImport, &TImportFilePanel::Loaded, this, &TTagGeneratorPage::Recompute);
    connect(FButtons, &QButtonGroup::idClicked, this, &TTagGeneratorPage::SelectButton);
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
    if (ListViewGlobal) {
        ListViewGlobal->Model()->SetFirstColumnTitle(QStringLiteral("Имя"));
        RefreshFileList(ListViewGlobal->Model(), SongsGlobal);
    }
    Recompute();
}

void TTagGeneratorPage::TakeMasks()
{
    FLogic.FileMask = frFileNameMask->Text();
    FLogic.TagPattern = frTagString->Text();
    FLogic.TagMask = frTagMask->Text();
    FLogic.ImportMask = frImportMask->Text();
}

void TTagGeneratorPage::MasksChanged()
{
    TakeMasks();
    Recompute();
}

void TTagGeneratorPage::Recompute()
{
    if (ListViewGlobal)
        ReadFiles(ListViewGlobal, SongsGlobal);
}

void TTagGeneratorPage::ReadFiles(TSongListView* list, const TSongs& songs)
{
    if (!list)
        return;
    ListViewGlobal = list;
    SongsGlobal = songs;
    TakeMasks();
    const TSongListRows rows = ListRows(list);
    const QVector<TTagPreviewRow> preview = FLogic.Preview(songs, rows);
    TSongListModel* model = list->Model();
    model->SetFirstColumnTitle(FLogic.ColumnCaption());
    int next = 0;
    for (int i = 0; i < rows.size() && next < preview.size(); ++i) {
        if (!HasSong(songs, rows[i]))
            continue;
        const TTagPreviewRow& item = preview[next++];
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
    }
}

bool TTagGeneratorPage::SaveFiles(TSongListView* list, TSongs& songs)
{
    if (!list)
        return false;
    ReadFiles(list, songs);
    FLogic.WriteOther = [](int song, const TSong& result) {
        return song >= 0 && WriteCueTrack(song, result);
    };
    if (FLogic.Mode != imFiles && FLogic.Mode != imCUE)
        FLogic.WriteOther = nullptr;   // a player's songs are written by its own page
    TProgress* progress = TProgress::Init(window());
    const TBatchResult result = FLogic.Save(songs, ListRows(list), *progress);
    progress->Finish();
    ReadFiles(list, songs);
    if (result.Ok())
        return true;
    QString text = TTagGenerator::FailureMessage(result);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    ShowMessageBox(window(), QMessageBox::Warning, QStringLiteral("Ошибка"), text);
    return false;
}
