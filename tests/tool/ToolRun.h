#pragma once
// Runs stampwise-tool with arguments and collects its exit code and output.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

struct TRun
{
  int Code = -1;
  QString Out, Err;
};

// A tool that does not end within the limit fails the calling test: it is killed, and its
// code is -1 like that of a crash, never a code some test expects.
inline TRun Tool(const QStringList& args, int limitMs = 120000)
{
  QProcess p;
  p.start(QStringLiteral(STAMPWISE_TOOL), args);
  if (!p.waitForFinished(limitMs)) {
    ADD_FAILURE() << "stampwise-tool " << args.join(u' ').toStdString()
                  << (p.state() == QProcess::NotRunning
                          ? " did not start: " + p.errorString().toStdString()
                          : " did not finish within " + std::to_string(limitMs / 1000) + " s");
    p.kill();
    p.waitForFinished();
    return {};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}
