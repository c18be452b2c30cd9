// Sound files the audio checker is judged on, made by sox, lame, ffmpeg, oggenc and flac: a genuine broadband
// FLAC, 128 kbit/s MP3, 256 kbit/s AAC, Vorbis q6 and Opus transcodes stored as FLAC, silence, a mono voice-band
// recording, a pure tone and the 128 kbit/s MP3 itself.
#pragma once

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Used by GoogleTest and Qt Test programs alike, so it reports through its result and qWarning only.
namespace checker_fixtures {

inline bool Tool(const QString& name, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        qWarning() << "missing tool" << name;
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << name << arguments.join(QLatin1Char(' ')) << ":" << process.readAll();
    return ok;
}

inline bool Sox(const QStringList& arguments) { return Tool(QStringLiteral("sox"), arguments); }

inline bool Flac(const QString& wav, const QString& flac)
{
    return Tool(QStringLiteral("flac"),
                {QStringLiteral("--silent"), QStringLiteral("-f"), QStringLiteral("-o"), flac, wav});
}

struct TCheckerFixtures {
    QString Genuine, Transcode, Silence, Voice, Mp3, Tone;
    // High-rate transcodes that keep the whole band: only the codec's frame grid gives them away.
    QString Aac256, VorbisQ6, Opus, Opus64;
    // LAME's highest settings cut where a 20 kHz master filter does; only MP3's granule grid tells them apart.
    QString Mp3V0, Mp3Cbr320, LowPassed;
    // Opus at 192 kbit/s on a chord over noise: its zeros come back over the rounding noise. Made with sox's
    // repeatable noise, on which they were once missed.
    QString OpusChords;
    // Opus at 64 kbit/s on the same chord over quieter noise: too few zeros in any band of the short excerpts,
    // plain on its grid over many frames.
    QString Opus64Chords;

    // Seconds long each, in Folder.
    bool Make(const QString& folder, double seconds = 3.0)
    {
        const QString length = QString::number(seconds);
        const auto at = [&folder](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
        const QString source = at("broadband.wav");
        // Pink noise in one channel and a tone in the other, under a slow envelope: energy up to the top.
        bool ok = Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                       QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), source, QStringLiteral("synth"),
                       length, QStringLiteral("pinknoise"), QStringLiteral("sine"), QStringLiteral("220"),
                       QStringLiteral("tremolo"), QStringLiteral("1.5"), QStringLiteral("40"), QStringLiteral("vol"),
                       QStringLiteral("0.4")});
        Genuine = at("genuine.flac");
        ok = ok && Flac(source, Genuine);
        Mp3 = at("lossy128.mp3");
        const QString decoded = at("lossy128.wav");
        ok = ok && Tool(QStringLiteral("lame"),
                        {QStringLiteral("--silent"), QStringLiteral("-b"), QStringLiteral("128"), source, Mp3});
        ok = ok && Tool(QStringLiteral("lame"), {QStringLiteral("--silent"), QStringLiteral("--decode"), Mp3, decoded});
        Transcode = at("transcode128.flac");
        ok = ok && Flac(decoded, Transcode);
        const QString quiet = at("silence.wav");
        ok = ok && Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                        QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), quiet, QStringLiteral("trim"),
                        QStringLiteral("0"), length});
        Silence = at("silence.flac");
        ok = ok && Flac(quiet, Silence);
        // Telephone band: a steep edge at 3.4 kHz that no encoder made.
        const QString voice = at("voice.wav");
        ok = ok && Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                        QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), voice, QStringLiteral("synth"),
                        length, QStringLiteral("pinknoise"), QStringLiteral("sinc"), QStringLiteral("300-3400"),
                        QStringLiteral("tremolo"), QStringLiteral("4"), QStringLiteral("70")});
        Voice = at("voice.flac");
        ok = ok && Flac(voice, Voice);
        // A pure tone: nothing up high to judge by.
        const QString tone = at("tone.wav");
        ok = ok &&
             Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tone, QStringLiteral("synth"),
                  length, QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.5")});
        Tone = at("tone.flac");
        ok = ok && Flac(tone, Tone);
        const QString aac = at("aac256.m4a"), aacWav = at("aac256.wav");
        ok = ok &&
             Tool(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), source,
                   QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k"), aac});
        ok = ok && Tool(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), aac,
                         QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), aacWav});
        Aac256 = at("transcode-aac256.flac");
        ok = ok && Flac(aacWav, Aac256);
        const QString ogg = at("q6.ogg"), oggWav = at("q6.wav");
        ok = ok && Tool(QStringLiteral("oggenc"), {QStringLiteral("-Q"), QStringLiteral("-q"), QStringLiteral("6"),
                                                   source, QStringLiteral("-o"), ogg});
        ok = ok && Tool(QStringLiteral("oggdec"), {QStringLiteral("-Q"), ogg, QStringLiteral("-o"), oggWav});
        VorbisQ6 = at("transcode-q6.flac");
        ok = ok && Flac(oggWav, VorbisQ6);
        // Opus runs at 48 kHz whatever it is given; decoded back at 44.1 kHz as a fake CD would be. Its source is
        // noise in both channels: CELT's stereo coding of a tone beside noise leaves too few zeros in the mix.
        const QString noise = at("noise.wav");
        ok = ok && Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                        QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), noise, QStringLiteral("synth"),
                        length, QStringLiteral("pinknoise"), QStringLiteral("tremolo"), QStringLiteral("1.5"),
                        QStringLiteral("40"), QStringLiteral("vol"), QStringLiteral("0.4")});
        const QString opus = at("o128.opus"), opusWav = at("o128.wav");
        ok = ok && Tool(QStringLiteral("opusenc"),
                        {QStringLiteral("--quiet"), QStringLiteral("--bitrate"), QStringLiteral("128"), noise, opus});
        ok = ok && Tool(QStringLiteral("opusdec"),
                        {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("44100"), opus, opusWav});
        Opus = at("transcode-opus128.flac");
        ok = ok && Flac(opusWav, Opus);
        // At 64 kbit/s Opus fills the high bands with spread pulses and folded noise; kept at its own 48 kHz.
        const QString opus64 = at("o64.opus"), opus64Wav = at("o64.wav");
        ok = ok && Tool(QStringLiteral("opusenc"),
                        {QStringLiteral("--quiet"), QStringLiteral("--bitrate"), QStringLiteral("64"), noise, opus64});
        ok = ok && Tool(QStringLiteral("opusdec"), {QStringLiteral("--quiet"), QStringLiteral("--rate"),
                                                    QStringLiteral("48000"), opus64, opus64Wav});
        Opus64 = at("transcode-opus64.flac");
        ok = ok && Flac(opus64Wav, Opus64);
        const QString v0 = at("v0.mp3"), v0Wav = at("v0.wav"), mp3320 = at("b320.mp3"), wav320 = at("b320.wav");
        ok = ok &&
             Tool(QStringLiteral("lame"),
                  {QStringLiteral("--silent"), QStringLiteral("-V"), QStringLiteral("0"), source, v0}) &&
             Tool(QStringLiteral("lame"), {QStringLiteral("--silent"), QStringLiteral("--decode"), v0, v0Wav});
        Mp3V0 = at("transcode-v0.flac");
        ok = ok && Flac(v0Wav, Mp3V0);
        ok = ok &&
             Tool(QStringLiteral("lame"),
                  {QStringLiteral("--silent"), QStringLiteral("-b"), QStringLiteral("320"), source, mp3320}) &&
             Tool(QStringLiteral("lame"), {QStringLiteral("--silent"), QStringLiteral("--decode"), mp3320, wav320});
        Mp3Cbr320 = at("transcode-320.flac");
        ok = ok && Flac(wav320, Mp3Cbr320);
        const QString lowPassed = at("lowpassed.wav");
        ok = ok && Sox({source, lowPassed, QStringLiteral("sinc"), QStringLiteral("-20000")});
        LowPassed = at("lowpassed.flac");
        ok = ok && Flac(lowPassed, LowPassed);
        const QString chord = at("chord.wav"), hiss = at("hiss.wav"), chords = at("chords.wav");
        ok = ok && Sox({QStringLiteral("-R"),
                        QStringLiteral("-n"),
                        QStringLiteral("-r"),
                        QStringLiteral("44100"),
                        QStringLiteral("-c"),
                        QStringLiteral("2"),
                        QStringLiteral("-b"),
                        QStringLiteral("16"),
                        chord,
                        QStringLiteral("synth"),
                        length,
                        QStringLiteral("sine"),
                        QStringLiteral("196"),
                        QStringLiteral("synth"),
                        length,
                        QStringLiteral("sine"),
                        QStringLiteral("mix"),
                        QStringLiteral("246.96"),
                        QStringLiteral("synth"),
                        length,
                        QStringLiteral("square"),
                        QStringLiteral("mix"),
                        QStringLiteral("294"),
                        QStringLiteral("synth"),
                        length,
                        QStringLiteral("sawtooth"),
                        QStringLiteral("mix"),
                        QStringLiteral("392"),
                        QStringLiteral("vol"),
                        QStringLiteral("0.5")});
        ok = ok && Sox({QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                        QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), hiss,
                        QStringLiteral("synth"), length, QStringLiteral("pinknoise"), QStringLiteral("tremolo"),
                        QStringLiteral("1"), QStringLiteral("40")});
        ok = ok && Sox({QStringLiteral("-R"), QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("0.7"), chord,
                        QStringLiteral("-v"), QStringLiteral("0.5"), hiss, chords});
        const QString opusChords = at("c192.opus"), opusChordsWav = at("c192.wav");
        ok = ok && Tool(QStringLiteral("opusenc"), {QStringLiteral("--quiet"), QStringLiteral("--bitrate"),
                                                    QStringLiteral("192"), chords, opusChords});
        ok = ok && Tool(QStringLiteral("opusdec"), {QStringLiteral("--quiet"), QStringLiteral("--rate"),
                                                    QStringLiteral("44100"), opusChords, opusChordsWav});
        OpusChords = at("transcode-opus192-chords.flac");
        ok = ok && Flac(opusChordsWav, OpusChords);
        const QString softChords = at("softchords.wav"), opus64Chords = at("c64.opus"), opus64ChordsWav = at("c64.wav");
        ok = ok && Sox({QStringLiteral("-R"), QStringLiteral("-m"), QStringLiteral("-v"), QStringLiteral("0.7"), chord,
                        QStringLiteral("-v"), QStringLiteral("0.3"), hiss, softChords});
        ok = ok && Tool(QStringLiteral("opusenc"), {QStringLiteral("--quiet"), QStringLiteral("--bitrate"),
                                                    QStringLiteral("64"), softChords, opus64Chords});
        ok = ok && Tool(QStringLiteral("opusdec"), {QStringLiteral("--quiet"), QStringLiteral("--rate"),
                                                    QStringLiteral("44100"), opus64Chords, opus64ChordsWav});
        Opus64Chords = at("transcode-opus64-chords.flac");
        ok = ok && Flac(opus64ChordsWav, Opus64Chords);
        for (const QString& file : {aac, ogg, opus, opus64, v0, mp3320, opusChords, opus64Chords})
            QFile::remove(file);
        for (const QString& wav :
             {source, decoded, quiet, voice, tone, aacWav, oggWav, noise, opusWav, opus64Wav, v0Wav, wav320, lowPassed,
              chord, hiss, chords, opusChordsWav, softChords, opus64ChordsWav})
            QFile::remove(wav);
        return ok;
    }
};

}   // namespace checker_fixtures
