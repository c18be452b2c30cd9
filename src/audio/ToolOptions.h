// Encoder options as the user types them: split like a command line (never given to a shell), and the
// option texts of the encoders we do not have turned into ffmpeg arguments, one table per encoder.
#pragma once

#include <QString>
#include <QStringList>

// Splits Text like a command line: blanks separate, double quotes group, no shell meaning anywhere.
QStringList SplitOptions(const QString& text);

// The ffmpeg arguments for an option text; false with Error (in Russian) for an option or codec ffmpeg cannot
// give. Wma: "-c std|pro|lsl -m cbr|vbr -bN|-qN". Aac codec 0: "-V N", "-c N", "-a N", "--cbr N"...;
// codec 1: "-q 0.5", "-br N", "-cbr N". Alac: "-b 16|24|32", "-r N", "--fast".
bool WmaFfmpegArguments(const QString& options, QStringList& arguments, QString& error);
bool AacFfmpegArguments(const QString& options, int codec, QStringList& arguments, QString& error);
bool AlacFfmpegArguments(const QString& options, QStringList& arguments, QString& error);
// The Monkey's Audio command of the Java port for "-c2000" (levels 1000 to 5000, or 1 to 5).
bool ApeCompressCommand(const QString& options, QString& command, QString& error);
// Which AAC form a typed text is: 1 when it uses the quality form ("-q 0.5", "-br", "-cbr", "-lc"), else 0.
int GuessAacCodec(const QString& options);

// The bit rates (kbit/s) the quality forms stand for; the nearest table entry is taken.
int WmaQualityBitrate(int quality);
int AacTvbrBitrate(int value);
int AacQualityBitrate(double quality);

// The option texts the converter page builds from its controls.
QString Mp3OptionsText(bool constant, int bitrate, int vbrQuality, int channels /* 0 joint, 1 stereo, 2 mono */);
QString FlacOptionsText(int level);
QString ApeOptionsText(int mode /* 0 fast .. 4 insane */);
QString OggOptionsText(int quality);
QString WmaOptionsText(int codec /* 0 std, 1 pro, 2 lsl */, bool constant, int value);
// The "-V" value of a slider position 0..14: 9 a step, plus 1 above 71.
int AacVbrValue(int position);
QString AacOptionsText(int codec, bool constant, int bitrate, int vbrPosition, int qualityPosition);
QString OpusOptionsText(int bitrate);
