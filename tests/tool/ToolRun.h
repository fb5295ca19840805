#pragma once
// Runs stampwise-tool with arguments and collects its exit code and output.
#include <QProcess>
#include <QStringList>

struct TRun
{
  int Code = -1;
  QString Out, Err;
};

inline TRun Tool(const QStringList& args)
{
  QProcess p;
  p.start(QStringLiteral(STAMPWISE_TOOL), args);
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAllStandardOutput()),
          QString::fromLocal8Bit(p.readAllStandardError())};
}
