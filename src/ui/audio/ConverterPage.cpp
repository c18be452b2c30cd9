// The converter page: controls that build option texts, settings, and the job under the progress window.
#include "ui/audio/ConverterPage.h"

#include "audio/ToolHelp.h"
#include "metadata/CueSongs.h"
#include "audio/ToolOptions.h"
#include "platform/FileUtils.h"
#include "platform/IniDocument.h"
#include "platform/Paths.h"
#include "shell/Settings.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/browser/PathBar.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"
#include "ui/window/ToolHelpWindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Convert");
const int kMp3Rates[] = {8, 16, 24, 32, 40, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int kWmaRates[] = {32, 48, 64, 80, 96, 128, 160, 192, 256, 320};
const int kWmaQualities[] = {10, 25, 50, 75, 90, 98};
const int kAacRates[] = {64, 72, 80, 96, 112, 128, 144, 160, 192, 224, 256, 288, 320};

QGroupBox* RadioGroup(const QString& caption, const QStringList& items, QWidget* parent, QList<QRadioButton*>& buttons,
                      int checked, bool vertical = true)
{
    auto* box = new QGroupBox(caption, parent);
    QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* group = new QButtonGroup(box);
    for (const QString& item : items) {
        auto* b = new QRadioButton(item, box);
        group->addButton(b, int(buttons.size()));
        layout->addWidget(b);
        buttons << b;
    }
    buttons.value(checked)->setChecked(true);
    return box;
}

QSlider* Slider(int low, int high, int value, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(low, high);
    s->setValue(value);
    s->setTickPosition(QSlider::TicksBelow);
    s->setPageStep(1);
    return s;
}

QWidget* LabelledSlider(QSlider* slider, const QString& left, const QString& right, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(slider, 0, 0, 1, 2);
    grid->addWidget(new QLabel(left, w), 1, 0, Qt::AlignLeft);
    grid->addWidget(new QLabel(right, w), 1, 1, Qt::AlignRight);
    return w;
}

void FillNumbers(QComboBox* box, const int* values, int count, int selected)
{
    const QSignalBlocker block(box);
    box->clear();
    for (int i = 0; i < count; ++i)
        box->addItem(QString::number(values[i]), values[i]);
    box->setCurrentIndex(qMax(0, box->findData(selected)));
}

}   // namespace

TConverterPage::TConverterPage(TIniDocument* settings, QWidget* parent) : QWidget(parent), FSettings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* targets = new QButtonGroup(this);
    for (int t = 0; t < kConvertTargetCount; ++t) {
        auto* b = new QToolButton(this);
        b->setText(ConvertTargetInfo(TConvertTarget(t)).Caption);
        b->setCheckable(true);
        targets->addButton(b, t);
        segments->addWidget(b);
        TargetButtons << b;
    }
    segments->addStretch();
    layout->addLayout(segments);

    Pages = new QStackedWidget(this);
    for (int t = 0; t < kConvertTargetCount; ++t)
        Pages->addWidget(BuildPage(t));
    layout->addWidget(Pages, 1);

    auto* place = new QGridLayout;
    place->addWidget(new QLabel(QStringLiteral("Директория"), this), 0, 0);
    DirBar = new TPathBar(this);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("…"));
    browse->setToolTip(QStringLiteral("Выбрать папку"));
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(DirBar, 1);
    dirRow->addWidget(browse);
    place->addLayout(dirRow, 0, 1);
    place->addWidget(new QLabel(QStringLiteral("Файл"), this), 1, 0);
    FileName = new QComboBox(this);
    FileName->setEditable(true);
    FileName->addItems({QStringLiteral("<filename>"), QStringLiteral("<track 2d>-<title>"),
                        QStringLiteral("<artist> - <title>"),
                        QStringLiteral("<artist>\\<year>-<album>\\<track 2d>-<title>")});
    place->addWidget(FileName, 1, 1);
    layout->addLayout(place);

    connect(targets, &QButtonGroup::idClicked, this, &TConverterPage::SelectTarget);
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Директория"), DirBar->Path());
        if (!folder.isEmpty())
            DirBar->SetPath(NormalizePath(folder), false);
    });
    LoadSettings();
    FBuilding = false;
    for (int t = 1; t < kConvertTargetCount; ++t)
        RebuildOptions(t);
}

TConverterPage::~TConverterPage() { SaveSettings(); }

TIniDocument& TConverterPage::Settings() const { return FSettings ? *FSettings : SettingsIni(); }

void TConverterPage::LoadSettings()
{
    QString dir = NormalizePath(Settings().ReadString(kSection, QStringLiteral("Dir")));
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = GetSpecialFolderPath(TSpecialFolder::Music);
    DirBar->SetPath(dir, false);
    FileName->setEditText(Settings().ReadString(kSection, QStringLiteral("FileName")));
    SelectTarget(qBound(0, Settings().ReadInteger(kSection, QStringLiteral("Selected"), 0), kConvertTargetCount - 1));
}

void TConverterPage::SaveSettings()
{
    Settings().WriteString(kSection, QStringLiteral("Dir"), DirBar->Path());
    Settings().WriteString(kSection, QStringLiteral("FileName"), FileName->currentText());
    Settings().WriteInteger(kSection, QStringLiteral("Selected"), FTarget);
}

int TConverterPage::Target() const { return FTarget; }

void TConverterPage::SelectTarget(int index)
{
    FTarget = qBound(0, index, kConvertTargetCount - 1);
    TargetButtons[FTarget]->setChecked(true);
    Pages->setCurrentIndex(FTarget);
}

QString TConverterPage::OptionsText(int target) const
{
    return OptionsEdit[size_t(target)] ? OptionsEdit[size_t(target)]->text() : QString();
}

TConvertSettings TConverterPage::CurrentSettings() const
{
    TConvertSettings s;
    s.Target = TConvertTarget(FTarget);
    s.Options = OptionsText(FTarget);
    s.AacCodec = AacCodec[1]->isChecked() ? 1 : GuessAacCodec(s.Options);
    s.Folder = DirBar->Path();
    s.Pattern = FileName->currentText();
    s.Jobs = Settings().ReadInteger(kSection, QStringLiteral("Jobs"), 0);
    s.ReplaceSymbol =
        OutputNameSymbol(Settings().ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("_")));
    return s;
}

QWidget* TConverterPage::OptionsRow(int target, QWidget* page)
{
    auto* row = new QWidget(page);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new QToolButton(row);
    toggle->setText(QStringLiteral("Опции кодирования"));
    toggle->setCheckable(true);
    auto* edit = new QLineEdit(row);
    edit->setVisible(false);
    auto* help = new QToolButton(row);
    help->setText(QStringLiteral("?"));
    help->setToolTip(QStringLiteral("Справка кодировщика"));
    help->setVisible(false);
    layout->addWidget(toggle);
    layout->addWidget(edit, 1);
    layout->addWidget(help);
    layout->addStretch();
    connect(toggle, &QToolButton::toggled, this, [edit, help, layout](bool on) {
        edit->setVisible(on);
        help->setVisible(on);
        // The stretch only while the edit is hidden.
        layout->setStretch(3, on ? 0 : 1);
    });
    connect(help, &QToolButton::clicked, this, [this, target] { ShowToolHelp(target); });
    OptionsEdit[size_t(target)] = edit;
    OptionsToggle[size_t(target)] = toggle;
    HelpButton[size_t(target)] = help;
    return row;
}

QWidget* TConverterPage::BuildPage(int target)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* controls = new QHBoxLayout;
    layout->addLayout(controls);
    const auto rebuild = [this, target] { RebuildOptions(target); };
    QList<QRadioButton*> radios;
    switch (TConvertTarget(target)) {
    case TConvertTarget::Wav:
        controls->addWidget(new QLabel(QStringLiteral("Нет параметров"), page));
        layout->addStretch();
        return page;
    case TConvertTarget::Mp3: {
        controls->addWidget(RadioGroup(QStringLiteral("Битрейт"),
                                       {QStringLiteral("Постоянный"), QStringLiteral("Переменный")}, page, radios, 0));
        Mp3Constant = radios[0];
        Mp3Variable = radios[1];
        auto* values = new QGroupBox(QStringLiteral("Значение"), page);
        auto* valuesLayout = new QVBoxLayout(values);
        Mp3Bitrate = new QComboBox(values);
        FillNumbers(Mp3Bitrate, kMp3Rates, int(std::size(kMp3Rates)), 192);
        Mp3Quality = new QComboBox(values);
        for (int q = 0; q <= 9; ++q)
            Mp3Quality->addItem(QString::number(q), q);
        Mp3Quality->setCurrentIndex(5);
        valuesLayout->addWidget(Mp3Bitrate);
        valuesLayout->addWidget(Mp3Quality);
        controls->addWidget(values);
        radios.clear();
        controls->addWidget(RadioGroup(QStringLiteral("Каналы"),
                                       {QStringLiteral("Объединённое стерео"), QStringLiteral("Стерео"),
                                        QStringLiteral("Моно")},
                                       page, radios, 0));
        for (int i = 0; i < 3; ++i)
            Mp3Channels[size_t(i)] = radios[i];
        const auto modeChanged = [this, rebuild] {
            Mp3Bitrate->setVisible(Mp3Constant->isChecked());
            Mp3Quality->setVisible(!Mp3Constant->isChecked());
            rebuild();
        };
        Mp3Quality->setVisible(false);
        connect(Mp3Constant, &QRadioButton::toggled, this, modeChanged);
        connect(Mp3Bitrate, &QComboBox::currentIndexChanged, this, rebuild);
        connect(Mp3Quality, &QComboBox::currentIndexChanged, this, rebuild);
        for (QRadioButton* b : Mp3Channels)
            connect(b, &QRadioButton::toggled, this, rebuild);
        break;
    }
    case TConvertTarget::Flac:
        FlacLevel = Slider(0, 8, 5, page);
        controls->addWidget(LabelledSlider(FlacLevel, QStringLiteral("Быстрое сжатие"),
                                           QStringLiteral("Сильное сжатие"), page),
                            1);
        connect(FlacLevel, &QSlider::valueChanged, this, rebuild);
        break;
    case TConvertTarget::Alac: break;
    case TConvertTarget::Ape:
        controls->addWidget(RadioGroup(QStringLiteral("Режим сжатия"),
                                       {QStringLiteral("быстрый"), QStringLiteral("нормальный"),
                                        QStringLiteral("высокий"), QStringLiteral("сверхвысокий"),
                                        QStringLiteral("безумный")},
                                       page, radios, 1, false));
        for (int i = 0; i < 5; ++i) {
            ApeMode[size_t(i)] = radios[i];
            connect(radios[i], &QRadioButton::toggled, this, rebuild);
        }
        break;
    case TConvertTarget::Ogg:
        OggQuality = Slider(0, 10, 3, page);
        controls->addWidget(LabelledSlider(OggQuality, QStringLiteral("Размер"), QStringLiteral("Качество"), page), 1);
        connect(OggQuality, &QSlider::valueChanged, this, rebuild);
        break;
    case TConvertTarget::Wma: {
        controls->addWidget(RadioGroup(QStringLiteral("Кодек"),
                                       {QStringLiteral("стандартный"), QStringLiteral("профессиональный"),
                                        QStringLiteral("без потерь")},
                                       page, radios, 0));
        for (int i = 0; i < 3; ++i)
            WmaCodec[size_t(i)] = radios[i];
        radios.clear();
        WmaRateGroup = RadioGroup(QStringLiteral("Битрейт"),
                                  {QStringLiteral("Постоянный"), QStringLiteral("Переменный")}, page, radios, 0);
        WmaConstant = radios[0];
        WmaVariable = radios[1];
        controls->addWidget(WmaRateGroup);
        WmaValueGroup = new QGroupBox(QStringLiteral("Значение"), page);
        auto* valueLayout = new QHBoxLayout(WmaValueGroup);
        WmaValue = new QComboBox(WmaValueGroup);
        WmaUnit = new QLabel(QStringLiteral("kbps"), WmaValueGroup);
        valueLayout->addWidget(WmaValue);
        valueLayout->addWidget(WmaUnit);
        controls->addWidget(WmaValueGroup);
        FillNumbers(WmaValue, kWmaRates, int(std::size(kWmaRates)), 128);
        for (QRadioButton* b : WmaCodec)
            connect(b, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    WmaChoicesChanged();
            });
        connect(WmaConstant, &QRadioButton::toggled, this, [this] { WmaChoicesChanged(); });
        connect(WmaValue, &QComboBox::currentIndexChanged, this, rebuild);
        break;
    }
    case TConvertTarget::Aac: {
        controls->addWidget(RadioGroup(QStringLiteral("Кодек"),
                                       {QStringLiteral("Apple encoder (требуется iTunes или QuickTime)"),
                                        QStringLiteral("Nero AAC Codec")},
                                       page, radios, 0));
        AacCodec = {radios[0], radios[1]};
        radios.clear();
        AacRateGroup = RadioGroup(QStringLiteral("Битрейт"),
                                  {QStringLiteral("Постоянный"), QStringLiteral("Переменный")}, page, radios, 1);
        AacConstant = radios[0];
        AacVariable = radios[1];
        AacBitrate = new QComboBox(AacRateGroup);
        FillNumbers(AacBitrate, kAacRates, int(std::size(kAacRates)), 128);
        AacVbr = Slider(0, 14, 10, AacRateGroup);
        AacRateGroup->layout()->addWidget(AacBitrate);
        AacRateGroup->layout()->addWidget(AacVbr);
        controls->addWidget(AacRateGroup, 1);
        AacCompressGroup = new QGroupBox(QStringLiteral("Сжатие"), page);
        auto* compress = new QVBoxLayout(AacCompressGroup);
        AacQuality = Slider(0, 10, 5, AacCompressGroup);
        compress->addWidget(AacQuality);
        controls->addWidget(AacCompressGroup, 1);
        connect(AacCodec[0], &QRadioButton::toggled, this, [this] { AacChoicesChanged(); });
        connect(AacConstant, &QRadioButton::toggled, this, [this] { AacChoicesChanged(); });
        connect(AacBitrate, &QComboBox::currentIndexChanged, this, rebuild);
        connect(AacVbr, &QSlider::valueChanged, this, rebuild);
        connect(AacQuality, &QSlider::valueChanged, this, rebuild);
        break;
    }
    case TConvertTarget::Opus: {
        OpusBitrate = Slider(6, 256, 128, page);
        OpusBitrate->setPageStep(16);
        OpusBitrate->setTickInterval(16);
        OpusLabel = new QLabel(page);
        controls->addWidget(LabelledSlider(OpusBitrate, QStringLiteral("Размер"), QStringLiteral("Качество"), page), 1);
        controls->addWidget(OpusLabel);
        connect(OpusBitrate, &QSlider::valueChanged, this, rebuild);
        break;
    }
    }
    controls->addStretch();
    layout->addWidget(OptionsRow(target, page));
    layout->addStretch();
    if (TConvertTarget(target) == TConvertTarget::Wma)
        WmaChoicesChanged();
    if (TConvertTarget(target) == TConvertTarget::Aac)
        AacChoicesChanged();
    return page;
}

void TConverterPage::WmaChoicesChanged()
{
    const bool lossless = WmaCodec[2]->isChecked();
    WmaRateGroup->setVisible(!lossless);
    WmaValueGroup->setVisible(!lossless);
    if (WmaConstant->isChecked()) {
        // 320 only for the standard codec.
        const int count = int(std::size(kWmaRates)) - (WmaCodec[0]->isChecked() ? 0 : 1);
        FillNumbers(WmaValue, kWmaRates, count, 128);
        WmaUnit->setText(QStringLiteral("kbps"));
    } else {
        FillNumbers(WmaValue, kWmaQualities, int(std::size(kWmaQualities)), 50);
        WmaUnit->setText(QStringLiteral("%"));
    }
    RebuildOptions(int(TConvertTarget::Wma));
}

void TConverterPage::AacChoicesChanged()
{
    const bool apple = AacCodec[0]->isChecked();
    AacRateGroup->setVisible(apple);
    AacCompressGroup->setVisible(!apple);
    AacBitrate->setVisible(AacConstant->isChecked());
    AacVbr->setVisible(!AacConstant->isChecked());
    RebuildOptions(int(TConvertTarget::Aac));
}

void TConverterPage::RebuildOptions(int target)
{
    QLineEdit* edit = OptionsEdit[size_t(target)];
    if (FBuilding || !edit)
        return;
    QString text;
    switch (TConvertTarget(target)) {
    case TConvertTarget::Wav:
    case TConvertTarget::Alac: return;   // free text, nothing to build
    case TConvertTarget::Mp3: {
        int channels = 0;
        for (int i = 0; i < 3; ++i)
            if (Mp3Channels[size_t(i)]->isChecked())
                channels = i;
        text = Mp3OptionsText(Mp3Constant->isChecked(), Mp3Bitrate->currentData().toInt(),
                              Mp3Quality->currentData().toInt(), channels);
        break;
    }
    case TConvertTarget::Flac: text = FlacOptionsText(FlacLevel->value()); break;
    case TConvertTarget::Ape: {
        int mode = 1;
        for (int i = 0; i < 5; ++i)
            if (ApeMode[size_t(i)]->isChecked())
                mode = i;
        text = ApeOptionsText(mode);
        break;
    }
    case TConvertTarget::Ogg: text = OggOptionsText(OggQuality->value()); break;
    case TConvertTarget::Wma: {
        const int codec = WmaCodec[2]->isChecked() ? 2 : WmaCodec[1]->isChecked() ? 1 : 0;
        text = WmaOptionsText(codec, WmaConstant->isChecked(), WmaValue->currentData().toInt());
        break;
    }
    case TConvertTarget::Aac:
        text = AacOptionsText(AacCodec[1]->isChecked() ? 1 : 0, AacConstant->isChecked(),
                              AacBitrate->currentData().toInt(), AacVbr->value(), AacQuality->value());
        break;
    case TConvertTarget::Opus:
        OpusLabel->setText(QStringLiteral("%1 kbps").arg(OpusBitrate->value()));
        text = OpusOptionsText(OpusBitrate->value());
        break;
    }
    edit->setText(text);
}

void TConverterPage::ShowToolHelp(int target)
{
    const QString caption = QStringLiteral("Справка: ") + ConvertTargetInfo(TConvertTarget(target)).Caption;
    if (HelpWindow)
        HelpWindow->close();
    HelpWindow = new TToolHelpWindow(caption, ToolHelpText(TConvertTarget(target)), this);
    HelpWindow->show();
}

bool TConverterPage::Convert(TSongListView* list, const TSongs& songs, const QString& cueSheet)
{
    if (!list)
        return false;
    const TConvertSettings settings = CurrentSettings();
    TCueSheet sheet;
    if (!cueSheet.isEmpty() && !sheet.LoadFromFile(cueSheet)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Конвертирование"),
                       QStringLiteral("Ошибка\n%1 (лист cue не прочитан)").arg(FileNameOnly(cueSheet)));
        return false;
    }
    std::vector<TSong> chosen;
    std::vector<TAudioRange> ranges;
    std::vector<QString> patterns;
    QStringList refused;
    for (int index : list->SelectedSongs()) {
        if (index < 0 || index >= songs.Count())
            continue;
        TAudioRange range;
        QString pattern;
        if (!cueSheet.isEmpty()) {
            bool cut = false;
            // Converting the whole image instead would pass for success.
            if (index >= sheet.Count() || !CueTrackCut(sheet, index, range.Start, range.End, cut)) {
                refused << QStringLiteral("%1 (в листе cue нет времени INDEX 01 трека %2)")
                               .arg(FileNameOnly(songs[index].FileName))
                               .arg(index + 1);
                continue;
            }
            if (!cut)
                range = TAudioRange();
            else if (settings.Pattern.isEmpty())
                pattern = CutTrackPattern();
        }
        chosen.push_back(songs[index]);
        ranges.push_back(range);
        patterns.push_back(pattern);
    }
    if (!refused.isEmpty()) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Конвертирование"),
                       QStringLiteral("Ошибка\n") + refused.join(QLatin1Char('\n')));
        return false;
    }
    if (chosen.empty())
        return false;
    TConversionJob job(settings);
    job.Ranges = ranges;
    job.Patterns = patterns;
    TProgress* progress = TProgress::Init(window());
    job.Run(chosen, *progress);
    progress->Finish();
    // Tracks of a disc are ripped; files are converted.
    const bool rip = std::all_of(chosen.begin(), chosen.end(), [](const TSong& song) {
        return song.FileName.endsWith(QLatin1String(".cda"), Qt::CaseInsensitive);
    });
    TOutcome outcome(rip ? QStringLiteral("Записано дорожек") : QStringLiteral("Конвертировано файлов"),
                     rip ? QStringLiteral("записано") : QStringLiteral("конвертировано"));
    outcome.Total = int(chosen.size());
    outcome.Count = int(std::count_if(job.Results().begin(), job.Results().end(), [](const TConvertResult& r) {
        return r.Done && r.Error.isEmpty() && !r.Output.isEmpty();
    }));
    outcome.Stopped = job.Stopped();
    outcome.Failures = job.ErrorText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ShowOutcome(this, outcome);
    if (job.Stopped())
        return false;
    if (job.Failed()) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Конвертирование"),
                       QStringLiteral("Ошибка\n") + job.ErrorText());
        return false;
    }
    ShowMessageBox(this, QMessageBox::Information, QStringLiteral("Конвертирование"),
                   QStringLiteral("Конвертирование успешно завершено"));
    return true;
}
