/*
 * Runs an external program to its end inside a test while the event loop keeps turning, so a
 * service in the same process goes on answering. runProgram polls through QTest::qWaitFor, calls
 * meanwhile on each poll and kills the process after a minute; runTool does the same for the
 * binary at HQ_SERVER_BINARY.
 */
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <functional>

// One run of the hollowquay-server program (an operator's command), waited for with the event loop
// running, so that a service in the test's own process goes on answering meanwhile.
struct ToolRun
{
    // Stays -1 when the program failed to start, ran past the minute or did not exit normally.
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolRun runProgram(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                          const std::function<void()>& meanwhile = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    ToolRun run;
    if (!p.waitForStarted(10000)) {
        run.err = p.errorString();
        return run;
    }
    (void)QTest::qWaitFor(
        [&] {
            if (meanwhile) {
                meanwhile();
            }
            return p.state() == QProcess::NotRunning;
        },
        60000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        run.err = QStringLiteral("did not end within a minute");
        return run;
    }
    // A crash gives -1 rather than an exit code with no meaning.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err += QString::fromUtf8(p.readAllStandardError());
    return run;
}

inline ToolRun runTool(const QStringList& arguments,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                       const std::function<void()>& meanwhile = {})
{
    return runProgram(QStringLiteral(HQ_SERVER_BINARY), arguments, env, meanwhile);
}
