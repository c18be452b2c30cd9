// Guessing the 8-bit code page of tag text (Windows-1251, KOI8-R, CP866, Windows-1252, UTF-8 stored as
// 8-bit) from letter-pair frequencies of Russian and of Western European languages.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// What the texts of a song (or of a folder of songs) say about their code page. Scores are log-likelihoods of
// the texts read in each candidate; they add up over texts, so a song's texts, and then a folder's songs,
// are judged together.
struct TCodePageEvidence {
    static constexpr int kCandidates = 4;
    std::array<double, kCandidates> Score{};   // in the order of CandidateCodePages()
    int HighBytes = 0;                         // bytes above 0x7F of the 8-bit texts judged
    int Utf8Texts = 0;                         // texts that are UTF-8 (kept out of the scores)

    void Add(const TCodePageEvidence& other);
    // Judges one text; UTF-8 text only counts in Utf8Texts, pure ASCII in nothing.
    void AddText(const QByteArray& bytes);
};

// 1251, KOI8-R, 866, 1252. ISO-8859-1 reads like 1252 wherever a tag has text, and counts as it.
const std::array<int, TCodePageEvidence::kCandidates>& CandidateCodePages();

// True when Bytes hold multi-byte UTF-8 sequences, nothing but valid ones (a cut last one aside), and the
// characters they make are ones tags hold (Latin, Cyrillic, Greek, punctuation).
bool LooksLikeUtf8(const QByteArray& bytes);

// The code page the evidence points to: 0 when there are no 8-bit bytes to judge (then 65001 when there were
// UTF-8 texts). Cyrillic only wins clearly over Western: correct Western text is never made Cyrillic.
// Confident is false when the texts say too little on their own.
int ChooseCodePage(const TCodePageEvidence& evidence, bool* confident = nullptr);
// One text judged alone: 0 for ASCII, 65001 for UTF-8, else ChooseCodePage.
int DetectCodePage(const QByteArray& bytes);

// A song's decision helped by its folder: Song's evidence is added to what the songs of FilePath's folder
// said so far (once per file; not with Record false), and when Song alone is not confident the folder's sum
// decides.
int ChooseCodePageInFolder(const QString& filePath, const TCodePageEvidence& song, bool record = true);
void ForgetFolderEvidence();
