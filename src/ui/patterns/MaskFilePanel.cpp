#include "ui/patterns/MaskFilePanel.h"

#include "patterns/MaskPresets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

void TMaskCombo::showPopup()
{
    Q_EMIT AboutToPopup();
    QComboBox::showPopup();
}

TMaskFilePanel::TMaskFilePanel(const QString& label, TIniDocument* ini, QWidget* parent) : QWidget(parent), FIni(ini)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* top = new QHBoxLayout();
    Label = new QLabel(label, this);
    top->addWidget(Label);
    top->addStretch();
    const auto flat = [this](const QString& caption, int tag) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setAutoRaise(true);
        b->setProperty("tag", tag);
        return b;
    };
    bSave = flat(QStringLiteral("Сохранить"), 1);
    bDelete = flat(QStringLiteral("Удалить"), 2);
    bClear = flat(QStringLiteral("Очистить"), 3);
    top->addWidget(bSave);
    top->addWidget(bDelete);
    top->addWidget(bClear);
    layout->addLayout(top);

    Combo = new TMaskCombo(this);
    Combo->setEditable(true);
    Combo->setInsertPolicy(QComboBox::NoInsert);
    Combo->setMaxVisibleItems(9);
    Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo->setMinimumContentsLength(20);
    Label->setBuddy(Combo);
    layout->addWidget(Combo);

    auto* tokens = new QHBoxLayout();
    tokens->setSpacing(2);
    for (const char* token : {"<artist>", "<title>", "<album>", "<genre>", "<track>", "<year>"}) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromLatin1(token));
        b->setFocusPolicy(Qt::NoFocus);   // the caret stays in the box
        tokens->addWidget(b);
        TokenButtons << b;
        connect(b, &QToolButton::clicked, this, [this, b] { InsertToken(b->text()); });
    }
    tokens->addStretch();
    layout->addLayout(tokens);

    connect(bSave, &QToolButton::clicked, this, &TMaskFilePanel::SaveClick);
    connect(bDelete, &QToolButton::clicked, this, &TMaskFilePanel::DeleteClick);
    connect(bClear, &QToolButton::clicked, this, &TMaskFilePanel::ClearClick);
    connect(Combo, &QComboBox::editTextChanged, this, &TMaskFilePanel::TextChanged);
    connect(Combo, &TMaskCombo::AboutToPopup, this, &TMaskFilePanel::LoadPresets);
    LoadPresets();
    TextChanged();
}

QString TMaskFilePanel::Text() const { return Combo->currentText(); }

void TMaskFilePanel::SetText(const QString& text) { Combo->setEditText(text); }

void TMaskFilePanel::LoadPresets()
{
    const QString text = Combo->currentText();
    const QSignalBlocker block(Combo);
    Combo->clear();
    Combo->addItems(TMaskPresets(FIni).Items());
    Combo->setEditText(text);
}

void TMaskFilePanel::SaveClick()
{
    TMaskPresets(FIni).Save(Text());
    LoadPresets();
}

void TMaskFilePanel::DeleteClick()
{
    TMaskPresets(FIni).Remove(Text());
    LoadPresets();
    TextChanged();
}

void TMaskFilePanel::ClearClick()
{
    const QSignalBlocker block(Combo);
    Combo->setEditText(QString());
    TextChanged();
}

void TMaskFilePanel::InsertToken(const QString& token)
{
    QLineEdit* edit = Combo->lineEdit();
    edit->insert(token);
    edit->setFocus();
}

void TMaskFilePanel::TextChanged()
{
    const bool on = MaskButtonsEnabled(Text());
    bSave->setEnabled(on);
    bDelete->setEnabled(on);
    bClear->setEnabled(on);
    Q_EMIT Changed();
}
