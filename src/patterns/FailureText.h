// The reasons the file layers give for a failure (short English texts, also what the command line prints)
// as the window shows them: in Russian, with the system's own reason kept at the end.
#pragma once

#include <QString>

// Known texts and "what: reason" chains are translated part by part; the system's reasons go through
// RussianSystemError; anything unknown stays as it is.
QString RussianFailureText(const QString& text);
