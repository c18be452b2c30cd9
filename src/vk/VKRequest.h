// One request to the VK API and the errors every VK call raises: VK's own error replies, failed transfers
// and answers that are not what VK sends. No message ever carries the access token.
#pragma once

#include "online/Web.h"

#include <QJsonObject>
#include <QString>

#include <exception>
#include <functional>

// Every VK failure; Message is for the user.
class EVKError : public std::exception {
public:
    explicit EVKError(QString message);
    const char* what() const noexcept override { return FWhat.constData(); }
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
    QByteArray FWhat;
};

// An "error" object of VK: its "error_msg" and "error_code".
class EVKException : public EVKError {
public:
    EVKException(const QString& message, int errorCode) : EVKError(message), FErrorCode(errorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// The transfer failed: ErrorCode is the LookupErrorCode (an HTTP status, a socket code, leCancelled...).
class EVKTransferError : public EVKError {
public:
    EVKTransferError(const QString& message, LookupErrorCode code) : EVKError(message), FErrorCode(code) {}
    LookupErrorCode ErrorCode() const { return FErrorCode; }

private:
    LookupErrorCode FErrorCode;
};

// The answer is not JSON or lacks what VK always sends.
class EVKReplyError : public EVKError {
public:
    using EVKError::EVKError;
};

// VK's codes the program acts on.
inline constexpr int kVKErrorUnknownMethod = 3;   // the audio methods closed to this application
inline constexpr int kVKErrorAuthorization = 5;   // the token is no longer valid

// The address with the value of every access_token parameter replaced by "***", for messages and logs.
QString HideAccessToken(const QString& address);
// Text with every occurrence of Token (when not empty) replaced by "***".
QString HideToken(const QString& text, const QString& token);

// Where requests go and with what.
struct TVKConnection {
    QString APIURL;
    QString APIVersion;
    QString AccessToken;
    TWebOptions Options;   // time-outs and the request spacing VK asks for
    TStopFlag Stopped;     // asked while a request waits

    TVKConnection();
    // APIURL + "/method/" + Method + "?" + Query + "&access_token=" token + After, and "&v=" the version when
    // one is set. Query and After are already encoded.
    QString MethodURL(const QString& method, const QString& query, const QString& after = QString()) const;
};

// GET of Address; the answer's text. Raises EVKTransferError on a failed transfer.
QString VKGet(const QString& address, const TVKConnection& connection);
// Parses Reply; raises EVKException for an "error" object, EVKReplyError when it is no JSON object.
QJsonObject VKCheckError(const QString& reply);
// Both: the checked reply of a method.
QJsonObject VKCall(const TVKConnection& connection, const QString& method, const QString& query,
                   const QString& after = QString());

// "?"/"&" pieces: "name=" + the value's UTF-8 bytes encoded.
QString VKParam(const char* name, const QString& value);
QString VKParam(const char* name, qint64 value);

// Percent of a running transfer (-1 while the size is unknown); setting Abort stops it.
using TVKProgress = std::function<void(int percent, bool& abort)>;
// GET of Address into FileName through a temporary file beside it, named when complete: FileName, or
// "FileName (N)" when another file took the name meanwhile (SavedAs gets the name). False when stopped (no
// file is left); raises EVKTransferError on failure (no file is left either).
bool VKDownloadFile(const QString& address, const QString& fileName, const TVKConnection& connection,
                    const TVKProgress& progress, QString* savedAs = nullptr);
// POST of FileName as the multipart part "file" to Address; the answer's text.
QString VKUploadFile(const QString& address, const QString& fileName, const TVKConnection& connection,
                     const TVKProgress& progress);
