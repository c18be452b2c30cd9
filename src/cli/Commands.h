// The commands of the command-line companion; each takes its arguments without the command name.
#pragma once

#include <QStringList>

int CmdLs(const QStringList& arguments);
int CmdShow(const QStringList& arguments);
int CmdSet(const QStringList& arguments);
int CmdFromName(const QStringList& arguments);
int CmdRename(const QStringList& arguments);
int CmdRenameDir(const QStringList& arguments);
int CmdReport(const QStringList& arguments);
int CmdCover(const QStringList& arguments);
int CmdUndo(const QStringList& arguments);
int CmdRecode(const QStringList& arguments);
int CmdAlbum(const QStringList& arguments);
int CmdConvert(const QStringList& arguments);
int CmdCheck(const QStringList& arguments);
int CmdFingerprint(const QStringList& arguments);
int CmdLyrics(const QStringList& arguments);
int CmdCd(const QStringList& arguments);
int CmdIPod(const QStringList& arguments);
int CmdVK(const QStringList& arguments);
