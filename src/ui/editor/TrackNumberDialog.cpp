#include "ui/editor/TrackNumberDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

TTrackNumberDialog::TTrackNumberDialog(const QString& fieldText, int total, QWidget* parent)
    : QDialog(parent), FLogic(fieldText, total)
{
    setWindowTitle(QStringLiteral("Номер трека"));
    setWindowFlags(windowFlags() | Qt::Tool);
    auto* layout = new QVBoxLayout(this);
    auto* format = new QGroupBox(QStringLiteral("Формат"), this);
    auto* formatLayout = new QHBoxLayout(format);
    auto* widths = new QButtonGroup(this);
    const QStringList captions = {QStringLiteral("x"), QStringLiteral("0x"), QStringLiteral("00x")};
    const QStringList hints = {QStringLiteral("Формат номера трека x (1,2,3)"),
                               QStringLiteral("Формат номера трека 0x (01,02,03)"),
                               QStringLiteral("Формат номера трека 00x (001,002,003)")};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(format);
        b->setText(captions[i]);
        b->setToolTip(hints[i]);
        b->setCheckable(true);
        widths->addButton(b, i + 1);
        formatLayout->addWidget(b);
        WidthButtons << b;
    }
    formatLayout->addSpacing(8);
    tbTotal = new QToolButton(format);
    tbTotal->setText(QStringLiteral("xx/xx"));
    tbTotal->setToolTip(QStringLiteral("Формат номера трека xx/xx"));
    tbTotal->setCheckable(true);
    formatLayout->addWidget(tbTotal);
    formatLayout->addStretch();
    layout->addWidget(format);

    auto* autoNumber = new QGroupBox(QStringLiteral("Авто нумерация"), this);
    auto* autoLayout = new QHBoxLayout(autoNumber);
    cbStart = new QCheckBox(QStringLiteral("Начать с:"), autoNumber);
    seStart = new QSpinBox(autoNumber);
    seStart->setRange(1, 9999);
    seStart->setValue(1);
    autoLayout->addWidget(cbStart);
    autoLayout->addWidget(seStart);
    autoLayout->addStretch();
    layout->addWidget(autoNumber);
    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setDefault(true);
    layout->addWidget(bOK, 0, Qt::AlignRight);

    WidthButtons.first()->setChecked(true);
    FLogic.SetWidth(1);
    connect(widths, &QButtonGroup::idClicked, this, [this](int tag) {
        FLogic.SetWidth(tag);
        ControlsChanged();
    });
    connect(tbTotal, &QToolButton::toggled, this, &TTrackNumberDialog::ControlsChanged);
    connect(cbStart, &QCheckBox::toggled, this, &TTrackNumberDialog::ControlsChanged);
    connect(seStart, &QSpinBox::valueChanged, this, &TTrackNumberDialog::ControlsChanged);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TTrackNumberDialog::ControlsChanged()
{
    FLogic.SetStart(cbStart->isChecked(), seStart->value());
    FLogic.SetWithTotal(tbTotal->isChecked());
    if (Changed)
        Changed(FLogic.FieldText());
}

void TTrackNumberDialog::done(int result)
{
    if (result != QDialog::Accepted && Changed)
        Changed(FLogic.CancelText());
    QDialog::done(result);
}

QString ShowTrackNumberDialog(QWidget* parent, const QString& fieldText, int total,
                              const std::function<void(const QString& text)>& live)
{
    TTrackNumberDialog dialog(fieldText, total, parent);
    dialog.Changed = live;
    if (live)
        live(dialog.FieldText());
    return dialog.exec() == QDialog::Accepted ? dialog.FieldText() : QString();
}
