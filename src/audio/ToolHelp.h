// The help text of the encoder behind a converter target, captured from the tool itself, for the window
// the options button opens.
#pragma once

#include "audio/Conversion.h"

#include <QString>

// The program and arguments that print the target's help ("lame --longhelp", "ffmpeg -h encoder=wmav2"...);
// false for WAV, which has no encoder.
bool ToolHelpCommand(TConvertTarget target, QString& program, QStringList& arguments);
// What the help window shows: for the targets that go through ffmpeg, first which of the typed options are
// understood, then the tool's own output; the reason when the tool is missing.
QString ToolHelpText(TConvertTarget target);
