#include "ui/editor/CheckEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextDocument>

#include <algorithm>

TCustomCheck::TCustomCheck(QWidget* parent) : QWidget(parent)
{
    resize(209, 41);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("SubLabel"));
    FCheckBox = new QCheckBox(this);
    FCheckBox->setFixedSize(17, 17);
    FCheckBox->hide();
    connect(FCheckBox, &QCheckBox::toggled, this, &TCustomCheck::CheckBoxClick);
    connect(FCheckBox, &QCheckBox::clicked, this, &TCustomCheck::CheckBoxClicked);
}

void TCustomCheck::SetControl(QWidget* control)
{
    Control = control;
    Control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Control, &QWidget::customContextMenuRequested, this, &TCustomCheck::ShowPopup);
    FLabel->setBuddy(Control);
    FCheckBox->raise();
    DoLayout();
}

void TCustomCheck::ShowPopup(const QPoint& pos)
{
    if (!FPopupMenu || !Control->isEnabled())
        return;
    Control->setFocus();
    FPopupMenu->exec(Control->mapToGlobal(pos));
}

void TCustomCheck::SetCaption(const QString& caption)
{
    FLabel->setText(caption);
    FLabel->adjustSize();
    if (FLabelPosition == lpLeft)
        DoLayout();
}

void TCustomCheck::SetLabelPosition(TLabelPosition position)
{
    FLabelPosition = position;
    DoLayout();
}

void TCustomCheck::SetPaddingLeft(int value)
{
    FPaddingLeft = value;
    DoLayout();
}

void TCustomCheck::SetPaddingRight(int value)
{
    FPaddingRight = value;
    DoLayout();
}

void TCustomCheck::SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

void TCustomCheck::SetCheckBoxVisible(bool value)
{
    FCheckBoxVisible = value;
    {
        const QSignalBlocker block(FCheckBox);
        FCheckBox->setChecked(false);
    }
    FCheckBox->setVisible(value);
    FEnabledEdit = !value && FEnabledAll && FEnabledEdit;
    ApplyEditorEnabled(FEnabledEdit);
}

void TCustomCheck::SetEnabledAll(bool value)
{
    FEnabledAll = value;
    FCheckBox->setEnabled(value);
    FLabel->setEnabled(value);
    FEnabledEdit = !((FCheckBoxVisible && !FCheckBox->isChecked()) || !value);
    ApplyEditorEnabled(FEnabledEdit);
}

void TCustomCheck::SetEnabledEdit(bool value)
{
    if (!FEnabledAll || FCheckBoxVisible)
        return;
    FEnabledEdit = value;
    ApplyEditorEnabled(value);
}

void TCustomCheck::CheckBoxClick(bool checked) { ApplyEditorEnabled(checked); }

void TCustomCheck::CheckBoxClicked(bool checked)
{
    if (!checked)
        RestoreUnticked();
}

bool TCustomCheck::Unticked() const { return FCheckBoxVisible && !FCheckBox->isChecked(); }

void TCustomCheck::UserEdited()
{
    if (Unticked() && FEnabledAll)
        FCheckBox->setChecked(true);
}

void TCustomCheck::ApplyEditorEnabled(bool enabled)
{
    if (Control) {
        Control->setEnabled(ControlEnabled(enabled));
        UpdateColours(Control, enabled);
    }
    FEditing = enabled;
}

void TCustomCheck::UpdateColours(QWidget* editor, bool enabled)
{
    QPalette palette = editor->palette();
    const QPalette standard = QPalette();
    palette.setColor(QPalette::Base, enabled ? standard.color(QPalette::Base) : standard.color(QPalette::Button));
    editor->setPalette(palette);
}

QSize TCustomCheck::minimumSizeHint() const
{
    const int caption = FLabel->sizeHint().width() + FPaddingLeft + FPaddingRight;
    // Above the editor the caption shares its line with the check box; beside it, it comes before the editor.
    const int width = FLabelPosition == lpAbove ? caption + 4 + FCheckBox->width() : caption + 6 + 30 + 20;
    return {std::max(width, minimumWidth()), minimumHeight()};
}

int TCustomCheck::EditorTop() const { return FLabelPosition == lpAbove ? FLabel->sizeHint().height() + 1 : 0; }

void TCustomCheck::DoLayout()
{
    if (!Control)
        return;
    if (FLabelPosition == lpAbove) {
        FLabel->move(FPaddingLeft, 0);
        Control->move(FPaddingLeft, EditorTop());
        FCheckBox->move(FCheckBox->x(), 0);
        EW = Control->x() + FPaddingRight;
    } else {
        FCheckBox->move(FCheckBox->x(), 2);
        FLabel->move(FPaddingLeft, 4);
        Control->move(FLabel->sizeHint().width() + FPaddingLeft + 6, 0);
        EW = Control->x() + FPaddingRight + 20;
    }
    Control->resize(qMax(10, width() - EW), Control->height());
    FCheckBox->move(width() - FPaddingRight - FCheckBox->width(), FCheckBox->y());
}

void TCustomCheck::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    DoLayout();
}

// ---------------------------------------------------------------------------------------------------------

TCheckEdit::TCheckEdit(QWidget* parent) : TCustomCheck(parent)
{
    FEdit = new QLineEdit(this);
    FComboBox = new QComboBox(this);
    FComboBox->setEditable(true);
    FComboBox->setInsertPolicy(QComboBox::NoInsert);
    FComboBox->hide();
    FComboBox->setEnabled(false);
    UpdateColours(FComboBox, false);
    FEdit->resize(FEdit->width(), FEdit->sizeHint().height());
    FComboBox->setContextMenuPolicy(Qt::CustomContextMenu);
    FComboBox->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FComboBox->lineEdit(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (FPopupMenu && FComboBox->isEnabled()) {
            FComboBox->lineEdit()->setFocus();
            FPopupMenu->exec(FComboBox->lineEdit()->mapToGlobal(pos));
        }
    });
    connect(FEdit, &QLineEdit::textChanged, this, &TCheckEdit::InnerChanged);
    connect(FComboBox, &QComboBox::editTextChanged, this, &TCheckEdit::InnerChanged);
    connect(FEdit, &QLineEdit::textEdited, this, &TCheckEdit::UserEdited);
    connect(FComboBox->lineEdit(), &QLineEdit::textEdited, this, &TCheckEdit::UserEdited);
    connect(FComboBox, &QComboBox::activated, this, &TCheckEdit::UserEdited);
    setMinimumHeight(EditorTop() + FEdit->height());
    SetControl(FEdit);
}

void TCheckEdit::InnerChanged()
{
    if (FSetting)
        return;
    FText = FComboBox->isVisibleTo(this) ? FComboBox->currentText() : FEdit->text();
    Q_EMIT OnChange(this);
}

void TCheckEdit::SetText(const QString& value)
{
    if (Unticked())
        FUnticked = value;
    FText = value;
    FSetting = true;
    FEdit->setText(value);
    FComboBox->setEditText(value);
    FSetting = false;
    Q_EMIT OnChange(this);
}

void TCheckEdit::SetMaxLength(int value)
{
    FMaxLength = value;
    FEdit->setMaxLength(value > 0 ? value : 32767);
}

bool TCheckEdit::ManyValues() const { return FComboBox->isVisibleTo(this); }

void TCheckEdit::SetMany(const QString& value)
{
    if (value == FText)
        return;
    FComboBox->show();
    FEdit->hide();
    // Membership through a set: selecting thousands of songs must not search the list for each.
    if (FComboBox->currentText() != FATag && !FText.trimmed().isEmpty() && !FValues.contains(FText)) {
        FValues.insert(FText);
        FComboBox->addItem(FText);
    }
    if (!value.trimmed().isEmpty() && !FValues.contains(value)) {
        FValues.insert(value);
        FComboBox->addItem(value);
    }
    FSetting = true;
    FComboBox->setCurrentIndex(-1);
    FSetting = false;
    SetText(FATag);
}

void TCheckEdit::Clear()
{
    FSetting = true;
    FEdit->show();
    FComboBox->hide();
    FComboBox->clear();
    FValues.clear();
    FSetting = false;
    FEdit->clear();
    FText.clear();
    FUnticked.clear();
    FComboBox->setEditText(QString());
}

void TCheckEdit::RestoreUnticked()
{
    FSetting = true;
    FComboBox->setCurrentIndex(-1);
    FSetting = false;
    SetText(FUnticked);
}

void TCheckEdit::ApplyEditorEnabled(bool enabled)
{
    TCustomCheck::ApplyEditorEnabled(enabled);
    FComboBox->setEnabled(ControlEnabled(enabled));
    UpdateColours(FComboBox, enabled);
}

void TCheckEdit::DoLayout()
{
    TCustomCheck::DoLayout();
    if (FComboBox && FEdit)
        FComboBox->setGeometry(FEdit->geometry());
}

// ---------------------------------------------------------------------------------------------------------

namespace {
// The memo's own form of a text: lines separated by LF.
QString MemoLines(const QString& text)
{
    QString lines = text;
    return lines.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
}   // namespace

TCheckMemo::TCheckMemo(QWidget* parent) : TCustomCheck(parent)
{
    resize(209, 121);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("SubMemo"));
    FMemo->setTabChangesFocus(true);
    connect(FMemo, &QPlainTextEdit::textChanged, this, &TCheckMemo::InnerChanged);
    SetControl(FMemo);
}

// The memo shows lines; the song fields keep them separated by CR LF.
QString TCheckMemo::Text() const
{
    if (FMany)
        return FATag;
    return FMemo->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

void TCheckMemo::ShowMany(bool many)
{
    FMany = many;
    FMemo->setPlaceholderText(many ? FATag : QString());
}

void TCheckMemo::SetText(const QString& text)
{
    FText = text;
    if (Unticked())
        FUntickedMany = false;
    ShowMany(false);
    FSetting = true;
    FMemo->setPlainText(MemoLines(text));
    FSetting = false;
}

void TCheckMemo::SetMany(const QString& value)
{
    if (FMany || MemoLines(value) == MemoLines(FText))
        return;
    // An empty box: one song's text shown for all would be taken for everyone's.
    FSetting = true;
    FMemo->clear();
    FSetting = false;
    ShowMany(true);
    if (Unticked())
        FUntickedMany = true;
}

void TCheckMemo::InnerChanged()
{
    if (!FSetting)
        UserEdited();
    // A change that leaves the box empty (a rule or case change run over it) types nothing.
    if (FSetting || !FMany || FMemo->document()->isEmpty())
        return;
    ShowMany(false);
}

void TCheckMemo::Clear()
{
    FText.clear();
    FUntickedMany = false;
    ShowMany(false);
    FSetting = true;
    FMemo->clear();
    FSetting = false;
}

void TCheckMemo::RestoreUnticked()
{
    if (FUntickedMany) {
        FSetting = true;
        FMemo->clear();
        FSetting = false;
        ShowMany(true);
        return;
    }
    SetText(FText);
}

void TCheckMemo::DoLayout()
{
    TCustomCheck::DoLayout();
    if (FMemo)
        FMemo->resize(FMemo->width(), qMax(20, height() - (FLabelPosition == lpAbove ? EditorTop() : 2)));
}

// ---------------------------------------------------------------------------------------------------------

TCheckComboBox::TCheckComboBox(QWidget* parent) : TCustomCheck(parent)
{
    FComboBox = new QComboBox(this);
    FComboBox->setObjectName(QStringLiteral("SubComboBox"));
    FComboBox->setEditable(true);
    FComboBox->setInsertPolicy(QComboBox::NoInsert);
    FComboBox->setMaxVisibleItems(30);
    FComboBox->resize(FComboBox->width(), FComboBox->sizeHint().height());
    FComboBox->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumHeight(EditorTop() + FComboBox->height());
    connect(FComboBox->lineEdit(), &QLineEdit::textEdited, this, &TCheckComboBox::UserEdited);
    connect(FComboBox, &QComboBox::activated, this, &TCheckComboBox::UserEdited);
    SetControl(FComboBox);
}

QString TCheckComboBox::Text() const { return FComboBox->currentText(); }

void TCheckComboBox::SetText(const QString& text)
{
    if (Unticked())
        FUnticked = text;
    FComboBox->setEditText(text);
}

void TCheckComboBox::RestoreUnticked()
{
    FComboBox->setCurrentIndex(-1);
    FComboBox->setEditText(FUnticked);
}

void TCheckComboBox::Clear()
{
    FUnticked.clear();
    FComboBox->setCurrentIndex(-1);
    FComboBox->setEditText(QString());
}

// ---------------------------------------------------------------------------------------------------------

TLabelDivider::TLabelDivider(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    SetColorLabel(FColorLabel);
}

void TLabelDivider::SetColorLabel(const QColor& color)
{
    FColorLabel = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void TLabelDivider::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    const QFontMetrics metrics(font());
    const int textEnd = metrics.horizontalAdvance(text()) + 4;
    if (textEnd >= width())
        return;
    int y = height() / 2;
    if (alignment() & Qt::AlignTop)
        y = metrics.height() / 2 + 1;
    else if (alignment() & Qt::AlignBottom)
        y = height() - metrics.height() / 2;
    QPainter painter(this);
    painter.setPen(QPen(ColorLine, LineSize));
    painter.drawLine(textEnd, y, width(), y);
}
