/*
 * Checks CallGuarded, which runs a callable and catches anything it throws. Its result shows only
 * whether the call finished without an exception. EAbort is swallowed silently, while every other
 * error is shown as an error dialog answered through TScriptedDialogs.
 */
#include "support/Types.h"
#include "support/widgets/Application.h"
#include "support/widgets/Prompts.h"
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Brightloom;

TEST(TopLevelHandler, SwallowsTheSilentAbortAndShowsOtherErrors)
{
  TScriptedDialogs dialogs;
  // Three answers are queued, one for each error expected to reach a dialog.
  dialogs.Press("OK").Press("OK").Press("OK");
  EXPECT_FALSE(CallGuarded([]() -> bool { throw EAbort(); }));
  // EAbort raises no dialog.
  EXPECT_TRUE(dialogs.Asked.isEmpty());
  EXPECT_FALSE(
      CallGuarded([]() -> bool { throw EConvertError("'x' is not a valid colour value"); }));
  EXPECT_FALSE(CallGuarded([]() -> bool { throw std::runtime_error("disk full"); }));
  // A thrown value that is not an exception is reported as "Unknown error".
  EXPECT_FALSE(CallGuarded([]() -> bool { throw 42; }));
  // The callable's own false is not passed on. CallGuarded returns true because nothing was
  // thrown.
  EXPECT_TRUE(CallGuarded([] { return false; }));
  ASSERT_EQ(dialogs.Asked.size(), 3);
  EXPECT_EQ(dialogs.Asked[0].Text, u"'x' is not a valid colour value");
  EXPECT_EQ(dialogs.Asked[0].DlgType, TMsgDlgType::mtError);
  EXPECT_EQ(dialogs.Asked[1].Text, u"disk full");
  EXPECT_EQ(dialogs.Asked[2].Text, u"Unknown error");
}

TEST(TopLevelHandler, AnErrorInTheBoxItselfDoesNotEscape)
{
  TScriptedDialogs dialogs;
  // The scripted answer throws while the first error is being shown, and CallGuarded must not let
  // that second error escape.
  dialogs.Then([](const TDialogQuestion&) -> TDialogAnswer { throw std::runtime_error("box"); });
  EXPECT_NO_THROW(CallGuarded([]() -> bool { throw Exception("first"); }));
}
