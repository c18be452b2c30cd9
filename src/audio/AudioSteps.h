// The decode and encode steps of the converter: one external tool run each, judged by its exit status and
// by the file it made. A step writes to a temporary name beside its output and gives it the output's name
// when it succeeded (never replacing a file), so a failed or stopped step leaves no output behind.
#pragma once

#include "platform/Process.h"

#include <QString>
#include <QStringList>

#include <atomic>

// What a step is given besides its files, and what it tells back.
struct TStepControl {
    TToolProgress Progress;                    // up to 100 for the run; may be empty
    const std::atomic<bool>* Stop = nullptr;   // another thread may set it: the running tool is ended
    QString Error;                             // why the last step failed, in Russian
    bool Stopped = false;                      // the last step ended because Stop was set
    // The made file keeps its temporary name beside Out (in Made), for the caller to finish (tags) and then
    // place with PlaceNewFile, or remove.
    bool KeepPrivate = false;
    QString Made;   // what the last step made: Out, or the temporary
};

// A part of a source's audio in cue sheet frames of 1/75 s: a track of a disc image. End < 0: to the end.
struct TAudioRange {
    qint64 Start = 0;
    qint64 End = -1;
    bool Whole() const { return Start <= 0 && End < 0; }
};
// The sample where cue frame Frame starts at Rate: exact for every rate that is a multiple of 75 Hz (all CD and
// studio rates), else the nearest sample.
qint64 CueFrameSample(qint64 frame, int rate);

// Decoders: In is the source, Out the WAV to make.
bool DecodeMp3(const QString& in, const QString& out, TStepControl& control);
bool DecodeOgg(const QString& in, const QString& out, TStepControl& control);
bool DecodeOpus(const QString& in, const QString& out, TStepControl& control);
bool DecodeFlac(const QString& in, const QString& out, const QString& options, TStepControl& control);
bool DecodeApe(const QString& in, const QString& out, TStepControl& control);
bool DecodeWma(const QString& in, const QString& out, TStepControl& control);
// Fails without running anything when the file holds no ALAC track, so that AAC can be tried next.
bool DecodeAlac(const QString& in, const QString& out, TStepControl& control);
bool DecodeAac(const QString& in, const QString& out, TStepControl& control);
bool DecodeAiff(const QString& in, const QString& out, TStepControl& control);

// Encoders: In is a WAV (or a FLAC for EncodeFlac), Out the file to make, Options the typed option text.
bool EncodeMp3(const QString& in, const QString& out, const QString& options, TStepControl& control);
bool EncodeFlac(const QString& in, const QString& out, const QString& options, TStepControl& control);
bool EncodeAlac(const QString& in, const QString& out, const QString& options, TStepControl& control);
// Codec 0 takes the "-V"/"-c" bit-rate forms, codec 1 the "-q 0.5" quality form.
bool EncodeAac(const QString& in, const QString& out, const QString& options, int codec, TStepControl& control);
bool EncodeApe(const QString& in, const QString& out, const QString& options, TStepControl& control);
bool EncodeOgg(const QString& in, const QString& out, const QString& options, TStepControl& control);
bool EncodeWma(const QString& in, const QString& out, const QString& options, TStepControl& control);
bool EncodeOpus(const QString& in, const QString& out, const QString& options, TStepControl& control);

// The samples of Range of the FLAC In, decoded into the WAV Out sample-exactly; the decoder seeks to them.
bool DecodeFlacRange(const QString& in, const QString& out, const TAudioRange& range, TStepControl& control);
// The samples of Range of the PCM WAV In copied into a new WAV Out with In's format: cutting a track out of a
// decoded image, sample-exactly. A range past the end of In fails.
bool CutWav(const QString& in, const QString& out, const TAudioRange& range, TStepControl& control);

// Moves a finished WAV to Out through a temporary name beside it (Out is never replaced); the WAV is gone
// afterwards when it succeeded.
bool MoveWav(const QString& in, const QString& out, TStepControl& control);

// The Debian package that brings a tool; "java" and "jmac.jar" count as tools.
QString ToolPackage(const QString& tool);
// The tool's path ("encoder-decoder" beside the program, beside it, then PATH; for the jar also the
// system's Java folder); empty when missing.
QString ToolPath(const QString& tool);
// Why a tool cannot run: "не найдена программа lame (пакет Debian «lame»)".
QString MissingToolText(const QString& tool);
