// The mask box every pattern page shares: an editable list of the stored masks with "Сохранить",
// "Удалить", "Очистить" and the token buttons that insert "<artist>", "<title>"... at the caret.
#pragma once

#include <QComboBox>
#include <QWidget>

class QLabel;
class QToolButton;
class TIniDocument;

// A combo box that rereads its items each time its list drops down.
class TMaskCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
Q_SIGNALS:
    void AboutToPopup();
};

class TMaskFilePanel : public QWidget {
    Q_OBJECT
public:
    // Presets are kept in Ini ("Main"/"Masks"; the settings document when null).
    explicit TMaskFilePanel(const QString& label, TIniDocument* ini = nullptr, QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    // Rereads the stored masks, keeping the typed text.
    void LoadPresets();
    void SaveClick();
    void DeleteClick();
    void ClearClick();
    // Inserts Token at the caret, replacing the selected text.
    void InsertToken(const QString& token);

    QLabel* Label = nullptr;
    TMaskCombo* Combo = nullptr;
    QToolButton* bSave = nullptr;
    QToolButton* bDelete = nullptr;
    QToolButton* bClear = nullptr;
    QList<QToolButton*> TokenButtons;

Q_SIGNALS:
    // The mask text changed (typed, chosen, cleared or a token inserted).
    void Changed();

private:
    void TextChanged();
    TIniDocument* FIni;
};
