// Help texts of the converter's encoders, captured from the tools.
#include "audio/ToolHelp.h"

#include "audio/AudioSteps.h"
#include "audio/ToolProcess.h"

namespace {

QString TranslationNote(TConvertTarget target)
{
    switch (target) {
    case TConvertTarget::Wma:
        return QStringLiteral("Кодирует ffmpeg (кодек wmav2). Понимаются параметры:\n"
                              "  -c std             стандартный WMA (pro и lsl ffmpeg не кодирует)\n"
                              "  -m cbr -bN         постоянный битрейт N кбит/с\n"
                              "  -m vbr -qN         качество N (10..98), заменяется ближайшим битрейтом\n");
    case TConvertTarget::Aac:
        return QStringLiteral("Кодирует ffmpeg (кодек aac, профиль LC). Понимаются параметры:\n"
                              "  -V N / --tvbr N    качество 0..127, заменяется ближайшим битрейтом\n"
                              "  -c N, -a N, --cbr N  битрейт N кбит/с\n"
                              "  -r N               частота дискретизации\n"
                              "  -q X (0..1)        качество Nero, заменяется ближайшим битрейтом\n"
                              "  -br N, -cbr N      битрейт N бит/с (Nero)\n"
                              "HE-AAC (--he, -he, -hev2) ffmpeg не кодирует.\n");
    case TConvertTarget::Alac:
        return QStringLiteral("Кодирует ffmpeg (кодек alac). Понимаются параметры:\n"
                              "  -b 16|24|32        разрядность\n"
                              "  -r N               частота дискретизации\n"
                              "  --fast             быстрое сжатие\n");
    case TConvertTarget::Ape:
        return QStringLiteral("Кодирует Java-версия Monkey's Audio. Понимается параметр -c1000 .. -c5000 "
                              "(быстрый .. безумный).\n");
    default: return {};
    }
}

}   // namespace

bool ToolHelpCommand(TConvertTarget target, QString& program, QStringList& arguments)
{
    const QString ffmpeg = QStringLiteral("ffmpeg");
    const auto encoder = [&](const char* name) {
        program = ToolPath(ffmpeg);
        arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-h"),
                     QStringLiteral("encoder=") + QLatin1String(name)};
    };
    switch (target) {
    case TConvertTarget::Wav: return false;
    case TConvertTarget::Mp3:
        program = ToolPath(QStringLiteral("lame"));
        arguments = {QStringLiteral("--longhelp")};
        break;
    case TConvertTarget::Flac:
        program = ToolPath(QStringLiteral("flac"));
        arguments = {QStringLiteral("--help")};
        break;
    case TConvertTarget::Alac: encoder("alac"); break;
    case TConvertTarget::Ape:
        program = ToolPath(QStringLiteral("java"));
        arguments = {QStringLiteral("-jar"), ToolPath(QStringLiteral("jmac.jar"))};
        break;
    case TConvertTarget::Ogg:
        program = ToolPath(QStringLiteral("oggenc"));
        arguments = {QStringLiteral("--help")};
        break;
    case TConvertTarget::Wma: encoder("wmav2"); break;
    case TConvertTarget::Aac: encoder("aac"); break;
    case TConvertTarget::Opus:
        program = ToolPath(QStringLiteral("opusenc"));
        arguments = {QStringLiteral("--help")};
        break;
    }
    return true;
}

QString ToolHelpText(TConvertTarget target)
{
    QString program;
    QStringList arguments;
    if (!ToolHelpCommand(target, program, arguments))
        return QStringLiteral("Нет параметров");
    const QString tool = ConvertTargetInfo(target).Tool;
    QString text = TranslationNote(target);
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    if (program.isEmpty())
        return text + MissingToolText(target == TConvertTarget::Ape ? QStringLiteral("java") : tool);
    if (target == TConvertTarget::Ape && arguments.value(1).isEmpty())
        return text + MissingToolText(QStringLiteral("jmac.jar"));
    const TToolRunResult run = RunTool(program, arguments);
    if (!run.Started)
        return text + QStringLiteral("не удалось запустить %1: %2").arg(program, run.StartError);
    return text + run.Output;
}
