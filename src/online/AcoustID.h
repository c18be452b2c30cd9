// Identifying a recording by its sound: fpcalc prints the fingerprint of one file, the AcoustID service
// names the MusicBrainz recordings that sound like it.
#pragma once

#include "online/Web.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct TAcoustIDTrack {
    QString MBID;   // the MusicBrainz recording
    QString Title;
    QString Artist;
    double Score = 0;    // how sure the service is of the result the recording belongs to, 0..1
    QString ReleaseID;   // the first release the recording is on, empty when the answer names none
};

// What fpcalc printed for one file. Debian's fpcalc exits with 3 after a valid fingerprint (the decoder's
// end-of-file message), so the fingerprint counts, not the exit code; audio under about 3 s gives none.
struct TFingerprint {
    bool Ok = false;
    bool TooShort = false;
    int Duration = 0;   // whole seconds
    QString Print;
    QString Error;   // why not, when not Ok
};
TFingerprint ParseFpcalcOutput(const QString& output, int exitCode);

class TAcoustID {
public:
    // BaseURL: "https://api.acoustid.org"; Key: the application's client key.
    TAcoustID(const QString& baseUrl, const QString& key);

    // Runs fpcalc (one process for this one file); false with Error set when no fingerprint came out.
    bool GetFingerPrint(const QString& fileName, QString* error);
    // The look-up address of the fingerprint held.
    QString URL() const;
    // Fingerprints FileName (unless it is empty: then the fingerprint held is used) and asks the service.
    // True when at least one recording with a title and an artist came back; false with Error empty when
    // the service knows none, with Error set when something failed.
    bool Lookup(const QString& fileName, QString* error);
    // The recordings of the first result of an answer; false with Error set when the answer is not one or
    // reports an error.
    static bool ParseAnswer(const QByteArray& json, QVector<TAcoustIDTrack>& tracks, QString* error);

    QString FingerPrint;
    int Duration = 0;
    QByteArray JsonRespond;
    QVector<TAcoustIDTrack> Tracks;
    // At most three requests a second to the service.
    TWebOptions Options;
    TStopFlag Stopped;
    QString Fpcalc;   // the program; found like the other tools when empty

private:
    QString FBase;
    QString FKey;
};
