#include "ui/patterns/RegRepPanel.h"

#include "ui/patterns/ReplaceTextDialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

TRegRepPanel::TRegRepPanel(TRuleSelection* selection, QWidget* parent) : QWidget(parent), FSelection(selection)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* rules = new QGroupBox(QStringLiteral("Замена текста"), this);
    auto* rulesLayout = new QVBoxLayout(rules);
    rulesLayout->setContentsMargins(4, 4, 4, 4);
    lbSets = new QListWidget(rules);
    lbSets->setSortingEnabled(true);
    rulesLayout->addWidget(lbSets, 1);
    auto* buttons = new QVBoxLayout();
    bEditor = new QPushButton(QStringLiteral("Редактор"), rules);
    bUncheck = new QPushButton(QStringLiteral("Снять выделение со всех "), rules);
    buttons->addWidget(bEditor);
    buttons->addWidget(bUncheck);
    rulesLayout->addLayout(buttons);
    layout->addWidget(rules, 1);

    auto* cases = new QGroupBox(QStringLiteral("Регистр"), this);
    auto* casesLayout = new QVBoxLayout(cases);
    casesLayout->setContentsMargins(4, 4, 4, 4);
    casesLayout->setSpacing(0);
    FCase = new QButtonGroup(this);
    const QStringList captions = {QStringLiteral("КАк еСть"), QStringLiteral("нижний регистр"),
                                  QStringLiteral("ВЕРХНИЙ РЕГИСТР"), QStringLiteral("Как. В предложениях."),
                                  QStringLiteral("Каждая Первая Верхняя")};
    for (int mode = 0; mode < captions.size(); ++mode) {
        auto* radio = new QRadioButton(captions[mode], cases);
        FCase->addButton(radio, mode);
        casesLayout->addWidget(radio);
        CaseButtons << radio;
    }
    casesLayout->addStretch();
    CaseButtons.value(qBound(0, FSelection->CaseMode(), 4))->setChecked(true);
    layout->addWidget(cases);

    connect(FCase, &QButtonGroup::idClicked, this, [this](int mode) { SetCaseMode(mode); });
    connect(lbSets, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (FFilling)
            return;
        FSelection->SetChecked(item->text(), item->checkState() == Qt::Checked);
        Q_EMIT Changed();
    });
    connect(bUncheck, &QPushButton::clicked, this, &TRegRepPanel::UncheckAll);
    connect(bEditor, &QPushButton::clicked, this, &TRegRepPanel::EditorClick);
    connect(lbSets, &QListWidget::itemDoubleClicked, this, &TRegRepPanel::EditorClick);
    connect(RulesNotifier(), &TRulesNotifier::Changed, this, [this] {
        UpdateReplaceText();
        Q_EMIT Changed();
    });
    UpdateReplaceText();
}

void TRegRepPanel::UpdateReplaceText()
{
    FFilling = true;
    const QString current = lbSets->currentItem() ? lbSets->currentItem()->text() : QString();
    const QStringList names = FSelection->SetNames();
    // A deleted or renamed set is no longer ticked.
    for (const QString& set : QStringList(FSelection->Checked()))
        if (!names.contains(set))
            FSelection->SetChecked(set, false);
    lbSets->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, lbSets);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(FSelection->IsChecked(name) ? Qt::Checked : Qt::Unchecked);
        if (name == current)
            lbSets->setCurrentItem(item);
    }
    // Every set's name whole, beside a scroll bar should the list grow one.
    lbSets->setMinimumWidth(lbSets->sizeHintForColumn(0) + 2 * lbSets->frameWidth() +
                            lbSets->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lbSets));
    FFilling = false;
}

void TRegRepPanel::SetCaseMode(int mode)
{
    FSelection->SetCaseMode(qBound(0, mode, 4));
    CaseButtons.value(FSelection->CaseMode())->setChecked(true);
    Q_EMIT Changed();
}

void TRegRepPanel::SetChecked(const QString& set, bool checked)
{
    const QList<QListWidgetItem*> items = lbSets->findItems(set, Qt::MatchExactly);
    if (!items.isEmpty())
        items.first()->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TRegRepPanel::UncheckAll()
{
    FFilling = true;
    for (int i = 0; i < lbSets->count(); ++i)
        lbSets->item(i)->setCheckState(Qt::Unchecked);
    FFilling = false;
    FSelection->UncheckAll();
    Q_EMIT Changed();
}

void TRegRepPanel::EditorClick()
{
    const QString set = lbSets->currentItem() ? lbSets->currentItem()->text() : QString();
    ShowReplaceTextEditor(window(), set);
}
