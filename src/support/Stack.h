#pragma once
// Saving a named property of an object and putting it back later: PUSH(timer, "Enabled")
// before an operation, POP(timer, "Enabled") in its clean-up. Values go on three process-wide
// typed stacks that exist only while they hold values, so pushes and pops must nest.
#include "support/Types.h"
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

class QObject;

namespace Brightloom {

class EStackError : public Exception
{
public:
  using Exception::Exception;
};

class EUnsupportedType : public EStackError
{
public:
  using EStackError::EStackError;
};

template <typename T> class TValueStack
{
public:
  void Push(const T& v) { FItems.push_back(v); }
  T Pop()
  {
    T v = FItems.back();
    FItems.pop_back();
    return v;
  }
  qsizetype Count() const { return static_cast<qsizetype>(FItems.size()); }
  // True for an absent stack as well as for an empty one.
  static bool IsEmpty(const std::unique_ptr<TValueStack>& s) { return !s || s->FItems.empty(); }

private:
  std::vector<T> FItems;
};

using TNumericStack = TValueStack<int64_t>;
using TStringStack = TValueStack<QString>;
using TFloatStack = TValueStack<double>;

extern std::unique_ptr<TNumericStack> NumericStack;
extern std::unique_ptr<TStringStack> StringStack;
extern std::unique_ptr<TFloatStack> FloatStack;

QString PUSH(const QString& Value);
int64_t PUSH(int64_t Value);
long double PUSH(long double Value);
// Raise EStackError "Numeric Stack is Empty!" and its siblings when there is nothing to pop.
int64_t PopNumeric();
QString PopString();
long double PopFloat();

// Pushes the current value of the object's property; returns it. Integers and enumerations
// (booleans included) go on the numeric stack, floating values on the float stack, texts and
// characters on the string stack; any other kind raises EUnsupportedType
// "TTypeKind.<kind> not supported in PUSH". A name the object does not have raises EStackError.
QVariant PUSH(QObject* Obj, const char* PropertyName);
// Assigns the value popped from the stack that the property's declared kind uses.
void POP(QObject* Obj, const char* PropertyName);

} // namespace Brightloom
