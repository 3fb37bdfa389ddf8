#include "journal.h"

#include <QStringList>

#include <cstdio>
#include <sys/stat.h>

namespace hq::server {

bool stderrIsJournal()
{
    // "<device>:<inode>" of the stream systemd gave; a child whose standard error was redirected
    // elsewhere inherits the variable but not the stream.
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    if (colon <= 0) {
        return false;
    }
    bool devOk = false;
    bool inoOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&devOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inoOk);
    struct stat st = {};
    return devOk && inoOk && ::fstat(2, &st) == 0 && qulonglong(st.st_dev) == device && qulonglong(st.st_ino) == inode;
}

int journalPriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 7; // debug
    case QtInfoMsg:
        return 6; // info
    case QtWarningMsg:
        return 4; // warning
    case QtCriticalMsg:
        return 3; // err
    case QtFatalMsg:
        return 2; // crit
    }
    return 6;
}

QByteArray logLines(QtMsgType type, const QString& text, bool journal)
{
    QByteArray out;
    const QByteArray prefix = journal ? '<' + QByteArray::number(journalPriority(type)) + '>' : QByteArray();
    // journald takes each line for a message of its own: every line carries the priority.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        out += prefix + line.toLocal8Bit() + '\n';
    }
    return out;
}

namespace {

bool s_journal = false;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    writeLog(type, qFormatLogMessage(type, context, message));
}

} // namespace

void writeLog(QtMsgType type, const QString& text)
{
    const QByteArray lines = logLines(type, text, s_journal);
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stderr);
    std::fflush(stderr);
}

QtMessageHandler installLogHandler()
{
    s_journal = stderrIsJournal();
    return qInstallMessageHandler(handler);
}

} // namespace hq::server
