// The one-line question of the pattern tools ("Новый шаблон" / "Имя"), through one function so that tests
// answer it instead of a modal box.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks for a text with Value as the proposed answer; false when cancelled (Value is then unchanged).
bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value);
// While set, the hook answers: it gets caption, prompt and the proposal, and returns false to cancel.
using TInputHook = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
void SetInputHook(TInputHook hook);
