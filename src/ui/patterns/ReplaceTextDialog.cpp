#include "ui/patterns/ReplaceTextDialog.h"

#include "ui/window/InputBox.h"
#include "ui/window/Messages.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

void TRulesNotifier::CheckFile()
{
    if (ReloadReplaceTextFileIfChanged())
        Q_EMIT Changed();
}

TRulesNotifier* RulesNotifier()
{
    static TRulesNotifier* notifier = [] {
        auto* n = new TRulesNotifier(qApp);
        // Coming back to the program after editing ReplaceText.ini elsewhere shows the new sets at once.
        QObject::connect(qApp, &QGuiApplication::applicationStateChanged, n, [n](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                n->CheckFile();
        });
        return n;
    }();
    return notifier;
}

TReplaceTextDialog::TReplaceTextDialog(QWidget* parent, TIniDocument* rules) : QDialog(parent), FEditor(rules)
{
    setWindowTitle(QStringLiteral("Замена текста - редактор"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    FEditor.Changed = [] { Q_EMIT RulesNotifier()->Changed(); };

    auto* layout = new QHBoxLayout(this);
    auto* left = new QGroupBox(QStringLiteral("Замена"), this);
    auto* leftLayout = new QVBoxLayout(left);
    auto* leftButtons = new QHBoxLayout();
    bAddSet = new QPushButton(QStringLiteral("Добавить"), left);
    bDeleteSet = new QPushButton(QStringLiteral("Удалить"), left);
    bRenameSet = new QPushButton(QStringLiteral("Переименовать"), left);
    for (QPushButton* b : {bAddSet, bDeleteSet, bRenameSet})
        leftButtons->addWidget(b);
    leftLayout->addLayout(leftButtons);
    lbSets = new QListWidget(left);
    leftLayout->addWidget(lbSets);
    layout->addWidget(left);

    auto* right = new QGroupBox(QStringLiteral("Значения"), this);
    auto* rightLayout = new QVBoxLayout(right);
    auto* rightButtons = new QHBoxLayout();
    bAddRow = new QPushButton(QStringLiteral("Добавить"), right);
    bDeleteRow = new QPushButton(QStringLiteral("Удалить"), right);
    bSaveRows = new QPushButton(QStringLiteral("Сохранить изменения"), right);
    for (QPushButton* b : {bAddRow, bDeleteRow, bSaveRows})
        rightButtons->addWidget(b);
    rightLayout->addLayout(rightButtons);
    Grid = new QTableWidget(0, 2, right);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Оригинал"), QStringLiteral("Замена")});
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Grid->verticalHeader()->setVisible(false);
    rightLayout->addWidget(Grid);
    layout->addWidget(right, 1);
    resize(640, 380);

    connect(bAddSet, &QPushButton::clicked, this, &TReplaceTextDialog::AddSetClick);
    connect(bDeleteSet, &QPushButton::clicked, this, &TReplaceTextDialog::DeleteSetClick);
    connect(bRenameSet, &QPushButton::clicked, this, &TReplaceTextDialog::RenameSetClick);
    connect(bAddRow, &QPushButton::clicked, this, &TReplaceTextDialog::AddRowClick);
    connect(bDeleteRow, &QPushButton::clicked, this, &TReplaceTextDialog::DeleteRowClick);
    connect(bSaveRows, &QPushButton::clicked, this, &TReplaceTextDialog::SaveRowsClick);
    connect(lbSets, &QListWidget::currentRowChanged, this, [this] {
        FillGrid();
        UpdateButtons();
    });
    FillSets(QString());
}

int TReplaceTextDialog::FormShowModal(const QString& preselect)
{
    SelectSet(preselect);
    return exec();
}

void TReplaceTextDialog::SelectSet(const QString& name)
{
    const QList<QListWidgetItem*> found = lbSets->findItems(name, Qt::MatchExactly);
    lbSets->setCurrentItem(name.isEmpty() || found.isEmpty() ? nullptr : found.first());
    FillGrid();
    UpdateButtons();
}

QString TReplaceTextDialog::SelectedSet() const
{
    const QListWidgetItem* item = lbSets->currentItem();
    return item ? item->text() : QString();
}

QVector<TRuleRow> TReplaceTextDialog::GridRows() const
{
    QVector<TRuleRow> rows;
    for (int r = 0; r < Grid->rowCount(); ++r) {
        const QTableWidgetItem* key = Grid->item(r, 0);
        const QTableWidgetItem* value = Grid->item(r, 1);
        rows.append({key ? key->text() : QString(), value ? value->text() : QString()});
    }
    return rows;
}

void TReplaceTextDialog::FillSets(const QString& select)
{
    const QSignalBlocker block(lbSets);
    lbSets->clear();
    lbSets->addItems(FEditor.Sets());
    SelectSet(select);
}

void TReplaceTextDialog::FillGrid()
{
    Grid->setRowCount(0);
    const QString set = SelectedSet();
    if (!set.isEmpty()) {
        for (const TRuleRow& row : FEditor.Rows(set)) {
            const int r = Grid->rowCount();
            Grid->insertRow(r);
            Grid->setItem(r, 0, new QTableWidgetItem(row.Key));
            Grid->setItem(r, 1, new QTableWidgetItem(row.Value));
        }
    }
    Grid->setEditTriggers(Grid->rowCount() > 0 ? QAbstractItemView::AllEditTriggers
                                               : QAbstractItemView::NoEditTriggers);
}

void TReplaceTextDialog::UpdateButtons()
{
    const bool has = !SelectedSet().isEmpty();
    for (QPushButton* b : {bDeleteSet, bRenameSet, bAddRow, bDeleteRow, bSaveRows})
        b->setEnabled(has);
}

void TReplaceTextDialog::ShowError(const QString& error)
{
    if (!error.isEmpty())
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Ошибка"), error);
}

void TReplaceTextDialog::AddSetClick()
{
    QString name;
    if (!InputQuery(this, QStringLiteral("Новый"), QStringLiteral("Имя"), name) || name.trimmed().isEmpty())
        return;
    QString error;
    if (FEditor.AddSet(name, &error))
        FillSets(name.trimmed());
    else
        ShowError(error);
}

void TReplaceTextDialog::DeleteSetClick()
{
    const QString set = SelectedSet();
    if (set.isEmpty() || !AskQuestion(this, QStringLiteral("Подтверждение"), TRuleEditor::DeleteQuestion(set)))
        return;
    QString error;
    if (!FEditor.DeleteSet(set, &error))
        ShowError(error);
    FillSets(QString());
}

void TReplaceTextDialog::RenameSetClick()
{
    const QString set = SelectedSet();
    QString name = set;
    if (set.isEmpty() || !InputQuery(this, QStringLiteral("Переименовать"), QStringLiteral("Имя"), name))
        return;
    if (name.isEmpty() || name == set)
        return;
    QString error;
    if (FEditor.RenameSet(set, name, GridRows(), &error))
        FillSets(name.trimmed());
    else
        ShowError(error);
}

void TReplaceTextDialog::AddRowClick()
{
    const int r = Grid->rowCount();
    Grid->insertRow(r);
    Grid->setItem(r, 0, new QTableWidgetItem());
    Grid->setItem(r, 1, new QTableWidgetItem());
    Grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    Grid->setCurrentCell(r, 0);
}

void TReplaceTextDialog::DeleteRowClick()
{
    const int r = Grid->currentRow();
    const QString set = SelectedSet();
    if (r < 0 || set.isEmpty())
        return;
    const QString key = GridRows().value(r).Key;
    if (!AskQuestion(this, QStringLiteral("Подтверждение"), TRuleEditor::DeleteQuestion(key)))
        return;
    QString error;
    // A row not saved yet exists only in the grid.
    if (!FEditor.DeleteRule(set, key, &error))
        ShowError(error);
    FillGrid();
}

void TReplaceTextDialog::SaveRowsClick()
{
    const QString set = SelectedSet();
    if (set.isEmpty())
        return;
    QString error;
    if (!FEditor.SaveRows(set, GridRows(), nullptr, &error))
        ShowError(error);
    FillGrid();
}

void ShowReplaceTextEditor(QWidget* parent, const QString& preselect)
{
    RulesNotifier()->CheckFile();
    TReplaceTextDialog editor(parent);
    editor.FormShowModal(preselect);
}
