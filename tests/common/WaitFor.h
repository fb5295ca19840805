#pragma once
// Waiting in a GoogleTest test for work that ends off the GUI thread or in a queued call. QtTest's
// QTRY_ macros cannot be used there: on a time-out they return from the test, which then passes.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>

// Handles events until Holds() is true; a failure naming What once Timeout has passed without.
// Use as ASSERT_TRUE(WaitFor(...)), so that the test stops where the wait failed.
template <class F>
::testing::AssertionResult WaitFor(F&& holds, std::chrono::milliseconds timeout,
                                   const char* what = "the condition")
{
  const QDeadlineTimer deadline(timeout);
  for (;;) {
    if (holds()) return ::testing::AssertionSuccess();
    if (deadline.hasExpired())
      return ::testing::AssertionFailure()
             << what << " did not come about within " << timeout.count() << " ms";
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // What was let go with deleteLater goes too, as it would in the running program.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The work on other threads gets the processor meanwhile.
    QThread::msleep(2);
  }
}
