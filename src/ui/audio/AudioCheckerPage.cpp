// The page "Анализатор": the widgets over TAudioChecker.
#include "ui/audio/AudioCheckerPage.h"

#include "ui/window/Messages.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kHint = QStringLiteral("Проверьте, действительно ли это lossless, а не пережатый mp3");
const QString kTextFilter = QStringLiteral("Текстовые файлы (*.txt)");
const QString kHtmlFilter = QStringLiteral("Веб страница (*.htm *.html)");

// Two lines per entry, the selected one on a light blue ground with a blue frame.
class TEntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 40);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QRect r = option.rect;
        if (option.state & QStyle::State_Selected) {
            painter->fillRect(r, QColor(0xBA, 0xDC, 0xFE));
            painter->setPen(QColor(0x33, 0x99, 0xFF));
            painter->drawRect(r.adjusted(0, 0, -1, -1));
        } else {
            painter->fillRect(r, option.palette.base());
        }
        painter->setPen(option.palette.color(QPalette::Text));
        painter->setFont(option.font);
        const QStringList lines = index.data().toString().split(QLatin1Char('\n'));
        const int height = option.fontMetrics.height();
        const int width = r.width() - 10;
        for (int i = 0; i < lines.size() && i < 2; ++i) {
            const QRect line(r.left() + 5, r.top() + 7 - 4 + i * height, width, height);
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(lines[i], Qt::ElideMiddle, width));
        }
        painter->restore();
    }
};

}   // namespace

TAudioCheckerPage::TAudioCheckerPage(QWidget* parent) : QWidget(parent), FChecker(std::make_unique<TAudioChecker>())
{
    setObjectName(QStringLiteral("frAudioChecker"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    tbClear = new QToolButton(this);
    tbClear->setText(QStringLiteral("Очистить"));
    tbClear->setObjectName(QStringLiteral("tbClear"));
    tbSaveReport = new QToolButton(this);
    tbSaveReport->setText(QStringLiteral("Сохранить"));
    tbSaveReport->setObjectName(QStringLiteral("tbSaveReport"));
    bar->addWidget(tbClear);
    bar->addWidget(tbSaveReport);
    bar->addStretch();
    layout->addLayout(bar);

    Hint = new QLabel(kHint, this);
    Hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(Hint, 1);

    ResultPanel = new QWidget(this);
    auto* panelLayout = new QHBoxLayout(ResultPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, ResultPanel);
    ResultList = new QListWidget(splitter);
    ResultList->setItemDelegate(new TEntryDelegate(ResultList));
    ResultList->setUniformItemSizes(true);
    auto* pictureBox = new QGroupBox(QStringLiteral("Спектрограмма"), splitter);
    auto* pictureLayout = new QVBoxLayout(pictureBox);
    Picture = new QLabel(pictureBox);
    Picture->setAlignment(Qt::AlignCenter);
    Picture->setMinimumSize(64, 64);
    Picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Picture->setCursor(Qt::PointingHandCursor);
    Picture->installEventFilter(this);
    pictureLayout->addWidget(Picture);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    panelLayout->addWidget(splitter);
    layout->addWidget(ResultPanel, 1);
    ResultPanel->hide();

    FChecker->SongChecked = [this](const TCheckResult& result) { AddEntry(result); };
    connect(ResultList, &QListWidget::currentRowChanged, this, &TAudioCheckerPage::ShowEntry);
    connect(tbClear, &QToolButton::clicked, this, &TAudioCheckerPage::Clear);
    connect(tbSaveReport, &QToolButton::clicked, this, &TAudioCheckerPage::SaveReport);

    AskReportName = [this](bool& html) {
        QString filter = kTextFilter;
        QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчёт"), QString(),
                                                    kTextFilter + QStringLiteral(";;") + kHtmlFilter, &filter);
        html = filter == kHtmlFilter;
        return name;
    };
}

// The checker removes the pictures it drew when it goes.
TAudioCheckerPage::~TAudioCheckerPage() = default;

bool TAudioCheckerPage::ReadFiles(TSongListView* list, const TSongs& songs, const TCueSheet* sheet)
{
    if (!list)
        return false;
    std::vector<TSong> chosen;
    std::vector<TCheckPart> parts;
    QStringList problems;
    for (int index : list->SelectedSongs()) {
        if (index < 0 || index >= songs.Count())
            continue;
        TCheckPart part;
        // A track judged on the whole image would take its neighbours' verdicts.
        if (sheet && !CueTrackPart(*sheet, index, part)) {
            problems << QStringLiteral("%1 - в листе cue нет времени INDEX 01 трека %2")
                            .arg(QFileInfo(songs[index].FileName).fileName())
                            .arg(index + 1);
            continue;
        }
        chosen.push_back(songs[index]);
        parts.push_back(part);
    }
    return CheckSongs(chosen, parts, problems) && problems.isEmpty();
}

bool TAudioCheckerPage::CheckSongs(const std::vector<TSong>& songs, const std::vector<TCheckPart>& parts,
                                   const QStringList& problems)
{
    bool ok = true;
    if (!songs.empty()) {
        TProgress* progress = TProgress::Init(window());
        ok = FChecker->Check(songs, parts, *progress);
        progress->Finish();
    }
    QStringList errors = problems;
    if (!songs.empty() && !FChecker->ErrorText().isEmpty())
        errors << FChecker->ErrorText();
    if (!errors.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Анализатор"),
                       QStringLiteral("Ошибка\n") + errors.join(QLatin1Char('\n')));
    if (!FChecker->Results().empty()) {
        Hint->hide();
        ResultPanel->show();
    }
    return !songs.empty() && ok;
}

void TAudioCheckerPage::AddEntry(const TCheckResult& result)
{
    ResultList->addItem(result.Text());
    if (ResultList->count() == 1)
        ResultList->setCurrentRow(0);
}

void TAudioCheckerPage::Clear()
{
    ResultPanel->hide();
    Hint->show();
    ResultList->clear();
    FChecker->Clear();
    Picture->clear();
    PictureFile.clear();
}

void TAudioCheckerPage::ShowEntry(int row)
{
    PictureFile.clear();
    Picture->clear();
    if (row < 0 || size_t(row) >= FChecker->Results().size())
        return;
    const QString file = FChecker->Results()[size_t(row)].Spectrogram;
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    PictureFile = file;
    FitPicture();
}

void TAudioCheckerPage::FitPicture()
{
    if (PictureFile.isEmpty())
        return;
    const QPixmap pixmap(PictureFile);
    if (!pixmap.isNull())
        Picture->setPixmap(pixmap.scaled(Picture->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TAudioCheckerPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitPicture();
}

bool TAudioCheckerPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Picture && event->type() == QEvent::MouseButtonRelease && !PictureFile.isEmpty()) {
        OpenPicture();
        return true;
    }
    if (watched == Picture && event->type() == QEvent::Resize)
        FitPicture();
    return QWidget::eventFilter(watched, event);
}

void TAudioCheckerPage::OpenPicture(bool modal)
{
    const QPixmap pixmap(PictureFile);
    if (pixmap.isNull())
        return;
    auto* dialog = new QDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setObjectName(QStringLiteral("SpectrogramWindow"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QFileInfo(PictureFile).fileName());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(dialog);
    label->setPixmap(pixmap);
    layout->addWidget(label);
    dialog->setFixedSize(pixmap.size());
    if (const QScreen* screen = this->screen())
        dialog->move(screen->availableGeometry().center() - QPoint(pixmap.width() / 2, pixmap.height() / 2));
    if (modal)
        dialog->exec();
    else
        dialog->show();
}

bool TAudioCheckerPage::SaveReport()
{
    if (FChecker->Results().empty() || !AskReportName)
        return false;
    bool html = false;
    const QString name = AskReportName(html);
    if (name.isEmpty())
        return false;
    return SaveReportTo(name, html);
}

bool TAudioCheckerPage::SaveReportTo(const QString& path, bool html)
{
    if (FChecker->Results().empty())
        return false;
    const QString name = TAudioChecker::ReportFileName(path, html);
    QString error;
    const bool ok = html ? FChecker->SaveHtmlReport(name, error) : FChecker->SaveTextReport(name, error);
    if (!ok)
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Анализатор"), error);
    return ok;
}
