// The re-encode window: one row per song with its code page, one line per 8-bit field, old beside new.
#include "ui/patterns/RecodeDialog.h"

#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/CodePage.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The code pages offered, 0 standing for the detected one.
const std::pair<int, const char*> kPages[] = {
    {0, "Автоматически"},   {1251, "Windows-1251"},          {kCodePageKoi8R, "KOI8-R"}, {866, "CP866 (DOS)"},
    {1252, "Windows-1252"}, {kCodePageLatin1, "ISO-8859-1"}, {kCodePageUtf8, "UTF-8"},
};

QString PageTitle(int codePage)
{
    for (const auto& [number, title] : kPages)
        if (number == codePage)
            return QString::fromUtf8(title);
    return CodePageName(codePage);
}

// A field by the caption the editor and the list give it; a cue sheet's lines by their number.
QString FieldCaption(const QString& name)
{
    if (name.startsWith(QLatin1String("Line ")))
        return QStringLiteral("Строка %1").arg(name.mid(5));
    const TSongFieldInfo* field = FindSongField(name);
    return field ? QString::fromUtf8(field->Caption) : name;
}

}   // namespace

TRecodeDialog::TRecodeDialog(QWidget* parent, const QVector<TRecodeItem>& items) : QDialog(parent), FItems(items)
{
    setWindowTitle(QStringLiteral("Перекодировать теги"));
    resize(860, 520);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Кодировка для всех:"), this));
    FAll = PageBox(0);
    top->addWidget(FAll);
    top->addStretch(1);
    layout->addLayout(top);
    connect(FAll, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FFilling)
            SetCodePageForAll(FAll->itemData(index).toInt());
    });

    FTree = new QTreeWidget(this);
    FTree->setColumnCount(4);
    FTree->setHeaderLabels({QStringLiteral("Файл / поле"), QStringLiteral("Кодировка"), QStringLiteral("Было"),
                            QStringLiteral("Станет")});
    FTree->header()->setSectionResizeMode(QHeaderView::Interactive);
    FTree->setColumnWidth(0, 220);
    FTree->setColumnWidth(1, 150);
    FTree->setColumnWidth(2, 220);
    layout->addWidget(FTree, 1);

    for (int i = 0; i < FItems.size(); ++i) {
        auto* row = new QTreeWidgetItem(FTree);
        row->setText(0, QFileInfo(FItems[i].FileName).fileName());
        row->setToolTip(0, FItems[i].FileName);
        const bool work = !FItems[i].Fields.isEmpty();
        row->setFlags(work ? row->flags() | Qt::ItemIsUserCheckable : row->flags() & ~Qt::ItemIsEnabled);
        if (work)
            row->setCheckState(0, FItems[i].Selected ? Qt::Checked : Qt::Unchecked);
        FRows.append(row);
        QComboBox* box = nullptr;
        if (work) {
            box = PageBox(0);
            FTree->setItemWidget(row, 1, box);
            connect(box, &QComboBox::currentIndexChanged, this, [this, i, box](int index) {
                if (!FFilling)
                    SetCodePage(i, box->itemData(index).toInt());
            });
        } else {
            row->setText(1, QStringLiteral("нет 8-битного текста"));
        }
        FBoxes.append(box);
        Fill(i);
        row->setExpanded(true);
    }
    // The code page column is as wide as its widest box, whose entries name the detected page in full.
    int boxes = FTree->columnWidth(1);
    for (QComboBox* box : FBoxes)
        if (box)
            boxes = std::max(boxes, box->sizeHint().width() + FTree->indentation());
    FTree->setColumnWidth(1, boxes);
    connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        const int i = int(FRows.indexOf(row));
        if (i >= 0 && column == 0 && !FFilling)
            FItems[i].Selected = row->checkState(0) == Qt::Checked;
    });

    auto* v1 = new QHBoxLayout;
    v1->addWidget(new QLabel(QStringLiteral("Тег ID3v1:"), this));
    FKeepV1 = new QRadioButton(QStringLiteral("оставить в выбранной кодировке"), this);
    FRemoveV1 = new QRadioButton(QStringLiteral("удалить"), this);
    FKeepV1->setChecked(true);
    v1->addWidget(FKeepV1);
    v1->addWidget(FRemoveV1);
    v1->addStretch(1);
    layout->addLayout(v1);

    auto* buttons = new QDialogButtonBox(this);
    FRun = buttons->addButton(QStringLiteral("Перекодировать"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(FRun, &QPushButton::clicked, this, [this] {
        if (Run())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QComboBox* TRecodeDialog::PageBox(int selected)
{
    auto* box = new QComboBox(this);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& [number, title] : kPages)
        box->addItem(QString::fromUtf8(title), number);
    box->setCurrentIndex(box->findData(selected));
    return box;
}

void TRecodeDialog::Fill(int i)
{
    FFilling = true;
    const TRecodeItem& item = FItems[i];
    QTreeWidgetItem* row = FRows[i];
    qDeleteAll(row->takeChildren());
    if (QComboBox* box = FBoxes[i]) {
        box->setCurrentIndex(box->findData(item.Automatic ? 0 : item.CodePage));
        box->setItemText(0, QStringLiteral("Автоматически (%1)").arg(PageTitle(item.Detected)));
    }
    for (const TRecodeField& f : item.Fields) {
        auto* child = new QTreeWidgetItem(row);
        child->setText(0, FieldCaption(f.Name));
        child->setText(2, f.Old);
        child->setText(3, f.New);
        child->setToolTip(2, f.Old);
        child->setToolTip(3, f.New);
    }
    FFilling = false;
}

void TRecodeDialog::SetCodePage(int item, int codePage)
{
    if (item < 0 || item >= FItems.size() || FItems[item].Fields.isEmpty())
        return;
    SetRecodeCodePage(FItems[item], codePage);
    Fill(item);
}

void TRecodeDialog::SetCodePageForAll(int codePage)
{
    for (int i = 0; i < FItems.size(); ++i)
        SetCodePage(i, codePage);
    FFilling = true;
    FAll->setCurrentIndex(FAll->findData(codePage));
    FFilling = false;
}

void TRecodeDialog::SetRemoveID3v1(bool remove) { (remove ? FRemoveV1 : FKeepV1)->setChecked(true); }

bool TRecodeDialog::Run()
{
    TRecodeOptions options;
    options.RemoveID3v1 = FRemoveV1->isChecked();
    TProgress* progress = TProgress::Init(this);
    FResult = RunRecode(FItems, options, *progress);
    progress->Finish();
    QStringList lines = FResult.Errors;
    lines << FResult.Notes;
    if (!lines.isEmpty())
        ShowMessageBox(this, FResult.Errors.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                       QStringLiteral("Перекодирование тегов"), lines.join(QLatin1Char('\n')));
    return FResult.Written > 0;
}

bool ShowRecodeDialog(QWidget* parent, TSongs& songs, const QVector<int>& selected)
{
    QStringList files;
    QVector<int> indexes;
    for (const int i : selected)
        if (i >= 0 && i < songs.Count() && !songs[i].FileName.isEmpty()) {
            files << songs[i].FileName;
            indexes << i;
        }
    if (files.isEmpty())
        return false;
    TRecodeDialog window(parent, PlanRecode(files));
    window.exec();
    if (window.Result().Written == 0)
        return false;
    for (const int i : indexes) {
        TSong song;
        song.FileName = songs[i].FileName;
        ReadSong(song.FileName, song);
        if (song.Track == QLatin1String("0"))
            song.Track.clear();
        songs[i] = song;
    }
    return true;
}
