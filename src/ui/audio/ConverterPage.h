// The operation page "Конвертер": the target format with its encoder options, the output folder and file
// name pattern, and the conversion of the selected songs with the progress window and the final box.
#pragma once

#include "audio/Conversion.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class TIniDocument;
class TPathBar;
class TSongListView;
class TToolHelpWindow;

class TConverterPage : public QWidget {
    Q_OBJECT
public:
    // Settings is where section "Convert" is read now and written when the page goes (the settings
    // document when null).
    explicit TConverterPage(TIniDocument* settings = nullptr, QWidget* parent = nullptr);
    ~TConverterPage() override;

    // Converts every selected song of List into the chosen format; true when every one was converted.
    // Unless the user stopped it, one box tells the outcome. With CueSheet, Songs are its tracks in order
    // and each is cut out of its image as `lyrevane convert SHEET.cue#N` cuts it.
    bool Convert(TSongListView* list, const TSongs& songs, const QString& cueSheet = QString());
    // What a conversion started now would use.
    TConvertSettings CurrentSettings() const;
    int Target() const;
    void SelectTarget(int index);
    // The options text of a target as its edit holds it.
    QString OptionsText(int target) const;
    // Opens the window with the help of the target's encoder.
    void ShowToolHelp(int target);

    QList<QToolButton*> TargetButtons;
    QStackedWidget* Pages = nullptr;
    TPathBar* DirBar = nullptr;
    QComboBox* FileName = nullptr;
    std::array<QLineEdit*, kConvertTargetCount> OptionsEdit{};
    std::array<QToolButton*, kConvertTargetCount> OptionsToggle{};
    std::array<QToolButton*, kConvertTargetCount> HelpButton{};
    QPointer<TToolHelpWindow> HelpWindow;

    QRadioButton* Mp3Constant = nullptr;
    QRadioButton* Mp3Variable = nullptr;
    QComboBox* Mp3Bitrate = nullptr;
    QComboBox* Mp3Quality = nullptr;
    std::array<QRadioButton*, 3> Mp3Channels{};
    QSlider* FlacLevel = nullptr;
    std::array<QRadioButton*, 5> ApeMode{};
    QSlider* OggQuality = nullptr;
    std::array<QRadioButton*, 3> WmaCodec{};
    QRadioButton* WmaConstant = nullptr;
    QRadioButton* WmaVariable = nullptr;
    QComboBox* WmaValue = nullptr;
    QLabel* WmaUnit = nullptr;
    QGroupBox* WmaRateGroup = nullptr;
    QGroupBox* WmaValueGroup = nullptr;
    std::array<QRadioButton*, 2> AacCodec{};
    QRadioButton* AacConstant = nullptr;
    QRadioButton* AacVariable = nullptr;
    QComboBox* AacBitrate = nullptr;
    QSlider* AacVbr = nullptr;
    QSlider* AacQuality = nullptr;
    QGroupBox* AacRateGroup = nullptr;
    QGroupBox* AacCompressGroup = nullptr;
    QSlider* OpusBitrate = nullptr;
    QLabel* OpusLabel = nullptr;

private:
    TIniDocument& Settings() const;
    void LoadSettings();
    void SaveSettings();
    QWidget* BuildPage(int target);
    QWidget* OptionsRow(int target, QWidget* page);
    void RebuildOptions(int target);
    void WmaChoicesChanged();
    void AacChoicesChanged();

    TIniDocument* FSettings = nullptr;
    int FTarget = 0;
    bool FBuilding = true;
};
