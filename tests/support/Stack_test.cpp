/*
 * Checks the PUSH and POP macros, which save a QObject property's current value on one of three
 * global stacks and later write it back. The value goes to a numeric, string or float stack
 * depending on the property's type. A stack pointer is null while that stack holds nothing, and
 * popping the last value removes the stack again. POP takes the top of the matching stack
 * whichever object or property pushed it. Typed overloads push plain values and return them, and
 * unsupported property types are rejected before any stack is touched.
 */
#include "support/Stack.h"
#include "support/Timer.h"
#include <QObject>
#include <gtest/gtest.h>

using namespace Brightloom;

namespace StackTest {
// Holds one property of each type the stacks are tested with. Options, Peer and Names are types
// that PUSH and POP reject.
class TProbe : public QObject
{
  Q_OBJECT
public:
  enum TMode { mA, mB, mC };
  // Q_ENUM registers Mode as an enum property, which the cases below show being stored on the
  // numeric stack.
  Q_ENUM(TMode)
  enum TOption { oX = 1, oY = 2 };
  Q_DECLARE_FLAGS(TOptions, TOption)
  Q_FLAG(TOptions)
  Q_PROPERTY(int Size MEMBER Size)
  Q_PROPERTY(qlonglong Big MEMBER Big)
  Q_PROPERTY(double Ratio MEMBER Ratio)
  Q_PROPERTY(QString Caption MEMBER Caption)
  Q_PROPERTY(QChar Letter MEMBER Letter)
  Q_PROPERTY(bool Flag MEMBER Flag)
  Q_PROPERTY(TMode Mode MEMBER Mode)
  Q_PROPERTY(TOptions Options READ GetOptions WRITE SetOptions)
  Q_PROPERTY(QObject* Peer MEMBER Peer)
  Q_PROPERTY(QStringList Names MEMBER Names)
public:
  int Size = 5;
  qlonglong Big = 1LL << 40;
  double Ratio = 0.1;
  QString Caption = "cap";
  QChar Letter = u'L';
  bool Flag = true;
  TMode Mode = mB;
  TOptions Options = oY;
  // Options is reached only through READ and WRITE accessors. As a flags type it is reported as
  // tkSet and refused.
  TOptions GetOptions() const { return Options; }
  void SetOptions(TOptions o) { Options = o; }
  QObject* Peer = nullptr;
  QStringList Names;
};
} // namespace StackTest
using StackTest::TProbe;

namespace {
// True when every stack pointer is null, which shows that pops released each stack once it was
// emptied.
bool AllAbsent()
{
  return !NumericStack && !StringStack && !FloatStack;
}
} // namespace

TEST(Stack, PushPopRestoresTheTimersEnabledFlag)
{
  TTimer timer;
  timer.SetInterval(100);
  ASSERT_TRUE(timer.isActive());
  // PUSH returns the value it saved, here the timer's Enabled flag.
  EXPECT_EQ(PUSH(&timer, "Enabled"), QVariant(true));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.isActive());
  // POP writes the flag back through the Enabled property, which also restarts the timer, as
  // isActive then shows.
  POP(&timer, "Enabled");
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(timer.isActive());
  EXPECT_TRUE(AllAbsent());
}

TEST(Stack, NestedPushesOfEveryKindComeBackInReverseOrder)
{
  TProbe p;
  for (const char* name : {"Flag", "Size", "Big", "Mode", "Ratio", "Caption", "Letter"})
    PUSH(&p, name);
  // Flag, Size, Big and Mode go to the numeric stack, giving the count of 4. Ratio goes to the
  // float stack, and Caption and Letter go to the string stack.
  EXPECT_EQ(NumericStack->Count(), 4);
  p.Flag = false, p.Size = 0, p.Big = 0, p.Mode = TProbe::mC, p.Ratio = 0, p.Caption.clear(),
  p.Letter = u'x';
  // The names are popped in reverse order because each stack is last-in-first-out. A different
  // order would hand values to the wrong properties.
  for (const char* name : {"Letter", "Caption", "Ratio", "Mode", "Big", "Size", "Flag"})
    POP(&p, name);
  EXPECT_TRUE(p.Flag);
  EXPECT_EQ(p.Size, 5);
  EXPECT_EQ(p.Big, 1LL << 40);
  EXPECT_EQ(p.Mode, TProbe::mB);
  EXPECT_EQ(p.Ratio, 0.1);
  EXPECT_EQ(p.Caption, u"cap");
  EXPECT_EQ(p.Letter, u'L');
  EXPECT_TRUE(AllAbsent());
}

TEST(Stack, PopsFollowTheStackNotTheProperty)
{
  TProbe a, b;
  a.Size = 1, b.Size = 2;
  PUSH(&a, "Size");
  PUSH(&b, "Size");
  // The stack carries no owner, so a pops the 2 that b pushed and b then gets a's 1.
  POP(&a, "Size");
  POP(&b, "Size");
  EXPECT_EQ(a.Size, 2);
  EXPECT_EQ(b.Size, 1);
}

TEST(Stack, EmptyStacksRaiseTheirMessages)
{
  // Each pop on a stack that does not exist throws EStackError, and the message names that stack.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { PopNumeric(); }, "Numeric Stack is Empty!"},
      {[] { PopString(); }, "String Stack is Empty!"},
      {[] { PopFloat(); }, "Float Stack is Empty!"},
  };
  for (const auto& [pop, msg] : cases) {
    try {
      pop();
      ADD_FAILURE() << msg;
    } catch (const EStackError& e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(msg));
    }
  }
  TProbe p;
  // A failed POP leaves the property at its default value of 5.
  EXPECT_THROW(POP(&p, "Size"), EStackError);
  EXPECT_EQ(p.Size, 5);
}

TEST(Stack, UnsupportedKindsRaiseBeforeTouchingAnyStack)
{
  TProbe p;
  // A string is pushed first so the test can confirm afterwards that the rejected calls neither
  // changed nor created any stack.
  PUSH(QStringLiteral("keep"));
  const std::pair<const char*, const char*> cases[] = {
      {"Options", "TTypeKind.tkSet not supported in "},
      {"Peer", "TTypeKind.tkClass not supported in "},
      {"Names", "TTypeKind.tkDynArray not supported in "},
  };
  for (auto [name, msg] : cases) {
    for (const char* where : {"PUSH", "POP"}) {
      try {
        if (QByteArrayView(where) == "PUSH")
          PUSH(&p, name);
        else
          POP(&p, name);
        ADD_FAILURE() << name;
      } catch (const EUnsupportedType& e) {
        // The message is the type kind followed by " not supported in " and the macro's name, for
        // example "TTypeKind.tkSet not supported in PUSH".
        EXPECT_EQ(e.Message(), QString::fromLatin1(msg) + where);
      }
    }
  }
  EXPECT_EQ(StringStack->Count(), 1);
  EXPECT_FALSE(NumericStack);
  EXPECT_EQ(PopString(), u"keep");
  // A property name the object does not have raises EStackError rather than EUnsupportedType.
  EXPECT_THROW(PUSH(&p, "NoSuchProperty"), EStackError);
  EXPECT_TRUE(AllAbsent());
}

TEST(Stack, TypedPushesReturnTheirValue)
{
  EXPECT_EQ(PUSH(int64_t(-3)), -3);
  // The pushed long double is returned as it was given, but the float stack holds it at double
  // precision.
  EXPECT_EQ(PUSH(0.1L), 0.1L);
  EXPECT_EQ(PopFloat(), static_cast<long double>(0.1)); // the double nearest 0.1
  // The numeric value is still there after the float pop because each kind has its own stack.
  EXPECT_EQ(PopNumeric(), -3);
  TProbe p;
  PUSH(int64_t(1) << 40);
  // 2^40 does not fit the int property Size, so POP raises ERangeError instead of truncating.
  EXPECT_THROW(POP(&p, "Size"), ERangeError);
  EXPECT_TRUE(AllAbsent());
}

#include "Stack_test.moc"
