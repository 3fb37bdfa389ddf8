#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace hq::server {

// Under systemd, the service's standard error is a stream to the journal (JOURNAL_STREAM names its
// device and inode). There each line starts with its syslog priority, "<4>" for a warning, so that
// `journalctl -p warning` shows what matters; elsewhere lines stay as they were.
bool stderrIsJournal();
int journalPriority(QtMsgType type);
// The text as lines for standard error: each line prefixed with the priority when `journal` is true.
QByteArray logLines(QtMsgType type, const QString& text, bool journal);
// Writes one message to standard error in that form.
void writeLog(QtMsgType type, const QString& text);
// Routes Qt's messages through writeLog, with the pattern that qSetMessagePattern set; returns the
// handler it replaced.
QtMessageHandler installLogHandler();

} // namespace hq::server
