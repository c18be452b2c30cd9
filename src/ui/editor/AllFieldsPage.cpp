#include "ui/editor/AllFieldsPage.h"

#include "patterns/FailureText.h"
#include "platform/FileUtils.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

QString TAllFields::ManyText() { return QStringLiteral("<разные>"); }

void TAllFields::Start(const QVector<int>& indices, const QStringList& files)
{
    FIndices = indices;
    FFiles = files;
    FNext = 0;
    FFields.clear();
    FRows.clear();
    FChanged = false;
}

void TAllFields::Step()
{
    if (!Running())
        return;
    const QString& file = FFiles[FNext];
    TFileFields read;
    TTagFields fields;
    const TSongFormat* format = FindSongFormat(file);
    if (!format || !format->ReadFields) {
        read.Error = QStringLiteral("формат файла не даёт списка полей");
    } else if (!ReadTagFields(file, fields)) {
        read.Error = LastWriteError().isEmpty() ? QStringLiteral("поля не прочитаны")
                                                : RussianFailureText(LastWriteError());
    } else {
        read.Ok = true;
        for (const TTagField& field : fields) {
            auto it = read.Values.find(field.Name);
            if (it == read.Values.end()) {
                read.Names << field.Name;
                it = read.Values.insert(field.Name, {});
            }
            it->append(field.Value);
        }
    }
    FFields.append(read);
    ++FNext;
    if (!Running())
        BuildRows();
}

int TAllFields::ReadCount() const
{
    int count = 0;
    for (const TFileFields& f : FFields)
        count += f.Ok ? 1 : 0;
    return count;
}

QStringList TAllFields::Failures() const
{
    QStringList lines;
    for (int k = 0; k < FFields.size(); ++k)
        if (!FFields[k].Ok)
            lines << QStringLiteral("%1 (%2)").arg(FileNameOnly(FFiles[k]), FFields[k].Error);
    return lines;
}

void TAllFields::BuildRows()
{
    FRows.clear();
    QStringList names;
    for (const TFileFields& f : FFields)
        for (const QString& name : f.Names)
            if (!names.contains(name))
                names << name;
    for (const QString& name : names) {
        const QStringList* first = nullptr;
        bool same = true;
        for (const TFileFields& f : FFields) {
            if (!f.Ok)
                continue;
            const auto it = f.Values.constFind(name);
            static const QStringList none;
            const QStringList& values = it == f.Values.constEnd() ? none : it.value();
            if (!first)
                first = &values;
            else if (values != *first)
                same = false;
        }
        if (same && first) {
            for (const QString& value : *first)
                FRows.append({name, value, false, name});
        } else {
            FRows.append({name, QString(), true, name});
        }
    }
}

int TAllFields::AddRow(const QString& name, const QString& value)
{
    FRows.append({name.trimmed(), value, false, QString()});
    FChanged = true;
    return int(FRows.size()) - 1;
}

void TAllFields::SetName(int row, const QString& name)
{
    if (row < 0 || row >= FRows.size() || FRows[row].Name == name.trimmed())
        return;
    FRows[row].Name = name.trimmed();
    FChanged = true;
}

void TAllFields::SetValue(int row, const QString& value)
{
    if (row < 0 || row >= FRows.size())
        return;
    TAllFieldsRow& r = FRows[row];
    if (r.Many ? value == ManyText() : value == r.Value)
        return;
    r.Many = false;
    r.Value = value;
    FChanged = true;
}

void TAllFields::RemoveRow(int row)
{
    if (row < 0 || row >= FRows.size())
        return;
    FRows.remove(row);
    FChanged = true;
}

TTagFieldEdits TAllFields::EditsFor(int k) const
{
    TTagFieldEdits edits;
    if (!FChanged || k < 0 || k >= FFields.size() || !FFields[k].Ok)
        return edits;
    const TFileFields& old = FFields[k];
    QStringList names = old.Names;
    QHash<QString, QStringList> values;
    for (const TAllFieldsRow& row : FRows) {
        // A row without a name is still being typed; an empty value is no value.
        if (row.Name.isEmpty())
            continue;
        if (!names.contains(row.Name))
            names << row.Name;
        QStringList& into = values[row.Name];
        if (row.Many)
            into += old.Values.value(row.Source);
        else if (!row.Value.isEmpty())
            into << row.Value;
    }
    for (const QString& name : names) {
        const QStringList now = values.value(name);
        if (now != old.Values.value(name))
            edits.push_back({name, now});
    }
    return edits;
}

void TAllFields::FillEdits(QHash<int, TTagFieldEdits>& edits, QHash<int, QString>& failures) const
{
    if (!FChanged)
        return;
    for (int k = 0; k < FIndices.size() && k < FFields.size(); ++k) {
        if (!FFields[k].Ok) {
            failures.insert(FIndices[k], QStringLiteral("поля не изменены: ") + FFields[k].Error);
            continue;
        }
        TTagFieldEdits fileEdits = EditsFor(k);
        if (!fileEdits.empty())
            edits.insert(FIndices[k], fileEdits);
    }
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// Long enough to read a handful of files between two looks at the window's input.
constexpr int kReadSliceMs = 30;

// A value typed over "<разные>" starts from an empty box: the placeholder is no text to keep.
class TValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        QStyledItemDelegate::setEditorData(editor, index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && index.data(Qt::UserRole).toBool())
            line->clear();
    }
    // Left empty, the box keeps the differing values: removing them all is what Delete is for.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && line->text().isEmpty() && index.data(Qt::UserRole).toBool())
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};
}   // namespace

TAllFieldsPage::TAllFieldsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AllFieldsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout();
    tbAdd = new QToolButton(this);
    tbAdd->setText(QStringLiteral("Добавить поле"));
    tbAdd->setToolTip(QStringLiteral("Добавить поле (Insert)"));
    tbAdd->setAutoRaise(true);
    tbRemove = new QToolButton(this);
    tbRemove->setText(QStringLiteral("Удалить"));
    tbRemove->setToolTip(QStringLiteral("Удалить выбранные поля (Delete)"));
    tbRemove->setAutoRaise(true);
    Status = new QLabel(this);
    Status->setWordWrap(true);
    Status->setStyleSheet(QStringLiteral("color: grey;"));
    bar->addWidget(tbAdd);
    bar->addWidget(tbRemove);
    bar->addWidget(Status, 1);
    layout->addLayout(bar);

    Table = new QTableWidget(0, 2, this);
    Table->setObjectName(QStringLiteral("AllFieldsTable"));
    Table->setHorizontalHeaderLabels({QStringLiteral("Поле"), QStringLiteral("Значение")});
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->horizontalHeader()->resizeSection(0, 220);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    Table->setWordWrap(false);
    Table->setItemDelegateForColumn(1, new TValueDelegate(Table));
    Table->installEventFilter(this);
    layout->addWidget(Table, 1);

    connect(tbAdd, &QToolButton::clicked, this, &TAllFieldsPage::AddRowClick);
    connect(tbRemove, &QToolButton::clicked, this, &TAllFieldsPage::RemoveRowsClick);
    connect(Table, &QTableWidget::itemChanged, this, &TAllFieldsPage::ItemChanged);
    FTimer.setInterval(0);
    connect(&FTimer, &QTimer::timeout, this, &TAllFieldsPage::ReadSome);
    Clear();
}

void TAllFieldsPage::Load(const QVector<int>& indices, const QStringList& files)
{
    FTimer.stop();
    FState.Start(indices, files);
    ShowRows();
    ReadSome();
}

void TAllFieldsPage::Clear()
{
    FTimer.stop();
    FState.Clear();
    ShowRows();
}

void TAllFieldsPage::ReadSome()
{
    QElapsedTimer clock;
    clock.start();
    while (FState.Running() && clock.elapsed() < kReadSliceMs)
        FState.Step();
    if (FState.Running()) {
        UpdateStatus();
        FTimer.start();
        return;
    }
    FTimer.stop();
    ShowRows();
}

void TAllFieldsPage::UpdateStatus()
{
    const bool ready = !FState.Running() && FState.ReadCount() > 0;
    Table->setEnabled(ready);
    tbAdd->setEnabled(ready);
    tbRemove->setEnabled(ready);
    if (FState.Running()) {
        Status->setText(QStringLiteral("Поля читаются… (%1 из %2)").arg(FState.Position()).arg(FState.Count()));
        return;
    }
    const QStringList failures = FState.Failures();
    if (failures.isEmpty()) {
        Status->clear();
        return;
    }
    // A long list of failures would push the table away; the first few tell what happened.
    constexpr int kShown = 3;
    QString text =
        QStringLiteral("Поля не прочитаны и не будут изменены: ") + failures.mid(0, kShown).join(QStringLiteral("; "));
    if (failures.size() > kShown)
        text += QStringLiteral(" и ещё %1").arg(failures.size() - kShown);
    Status->setText(text);
}

void TAllFieldsPage::ShowRows()
{
    FFilling = true;
    Table->setRowCount(0);
    Table->setRowCount(int(FState.Rows().size()));
    for (int row = 0; row < FState.Rows().size(); ++row)
        ShowRow(row);
    FFilling = false;
    UpdateStatus();
}

void TAllFieldsPage::ShowRow(int row)
{
    const bool filling = FFilling;
    FFilling = true;
    const TAllFieldsRow& r = FState.Rows()[row];
    auto* name = Table->item(row, 0);
    if (!name) {
        name = new QTableWidgetItem;
        Table->setItem(row, 0, name);
    }
    name->setText(r.Name);
    auto* value = Table->item(row, 1);
    if (!value) {
        value = new QTableWidgetItem;
        Table->setItem(row, 1, value);
    }
    value->setText(r.Many ? TAllFields::ManyText() : r.Value);
    value->setData(Qt::UserRole, r.Many);
    value->setForeground(r.Many ? QBrush(Qt::gray) : QBrush());
    FFilling = filling;
}

void TAllFieldsPage::ItemChanged(QTableWidgetItem* item)
{
    if (FFilling || !item)
        return;
    const int row = item->row();
    const TAllFieldsRow before = FState.Rows().value(row);
    if (item->column() == 0)
        FState.SetName(row, item->text());
    else
        FState.SetValue(row, item->text());
    const TAllFieldsRow after = FState.Rows().value(row);
    // The cell shows what the row now holds (a trimmed name, "<разные>" typed back over itself).
    ShowRow(row);
    if (after.Name != before.Name || after.Value != before.Value || after.Many != before.Many)
        Q_EMIT Changed();
}

void TAllFieldsPage::AddRowClick()
{
    if (!Table->isEnabled())
        return;
    const int row = FState.AddRow(QString(), QString());
    FFilling = true;
    Table->setRowCount(row + 1);
    ShowRow(row);
    FFilling = false;
    Table->setCurrentCell(row, 0);
    Table->setFocus();
    Table->editItem(Table->item(row, 0));
    Q_EMIT Changed();
}

void TAllFieldsPage::RemoveRowsClick()
{
    if (!Table->isEnabled())
        return;
    QList<int> rows;
    for (const QModelIndex& index : Table->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty() && Table->currentRow() >= 0)
        rows << Table->currentRow();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    FFilling = true;
    for (int row : rows) {
        FState.RemoveRow(row);
        Table->removeRow(row);
    }
    FFilling = false;
    Q_EMIT Changed();
}

bool TAllFieldsPage::eventFilter(QObject* watched, QEvent* event)
{
    // While a cell is being edited its editor has the keys, so these reach the table only outside editing.
    if (watched == Table && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
            AddRowClick();
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            RemoveRowsClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
