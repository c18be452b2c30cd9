// A read-only window of captured tool output.
#include "ui/window/ToolHelpWindow.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TToolHelpWindow::TToolHelpWindow(const QString& caption, const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(720, 520);
    auto* layout = new QVBoxLayout(this);
    Text = new QPlainTextEdit(this);
    Text->setReadOnly(true);
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Text->setPlainText(text);
    layout->addWidget(Text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
