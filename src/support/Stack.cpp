/*
 * Saves property values of QObjects on three process-wide typed stacks and restores them by name.
 * PUSH reads the property and files it by the kind of the value read: integers and enumerations on
 * the numeric stack, floats on the float stack, texts and characters on the string stack. POP
 * looks at the property's declared type, pops from the stack of that kind, narrows with a range
 * check and writes the value back. A stack is created by its first push and destroyed by the pop
 * that empties it, so an absent stack means nothing is saved.
 */
#include "Stack.h"
#include <QMetaProperty>
#include <QObject>

namespace Brightloom {

std::unique_ptr<TNumericStack> NumericStack;
std::unique_ptr<TStringStack> StringStack;
std::unique_ptr<TFloatStack> FloatStack;

namespace {
enum class TKind { Integer, Enumeration, Float, String, Other };

template <typename T> void PushOn(std::unique_ptr<TValueStack<T>>& s, const T& v)
{
  // Created lazily, matching PopFrom, which drops the stack once it is emptied.
  if (!s) s = std::make_unique<TValueStack<T>>();
  s->Push(v);
}

template <typename T> T PopFrom(std::unique_ptr<TValueStack<T>>& s, const char* name)
{
  // The message is built from the name, e.g. "Numeric Stack is Empty!"; IsEmpty also covers a
  // stack that does not exist.
  if (TValueStack<T>::IsEmpty(s)) throw EStackError(QString::fromLatin1(name) + " Stack is Empty!");
  T v = s->Pop();
  if (s->Count() == 0) s.reset();
  return v;
}

QMetaProperty GetProperty(QObject* obj, const char* name)
{
  const QMetaObject* mo = obj ? obj->metaObject() : nullptr;
  // A null object and an unknown name both end in the throw below; a null object is reported with
  // class name NIL.
  const int i = mo ? mo->indexOfProperty(name) : -1;
  if (i < 0)
    throw EStackError(QStringLiteral("Property \"%1\" not found in %2")
                          .arg(QString::fromLatin1(name),
                               mo ? QString::fromLatin1(mo->className()) : QStringLiteral("NIL")));
  return mo->property(i);
}

TKind KindOf(QMetaType t, bool isEnum)
{
  if (isEnum) return TKind::Enumeration;
  switch (t.id()) {
  // Booleans go with enumerations, so POP turns any nonzero number back into true.
  case QMetaType::Bool:
    return TKind::Enumeration;
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::SChar:
  case QMetaType::UChar:
    return TKind::Integer;
  case QMetaType::Float:
  case QMetaType::Double:
    return TKind::Float;
  // Character types count as strings; POP takes the first character back out of the text.
  case QMetaType::Char:
  case QMetaType::QChar:
  case QMetaType::Char16:
  case QMetaType::QString:
  case QMetaType::QByteArray:
    return TKind::String;
  default:
    return TKind::Other;
  }
}

// The reflection name of a kind we do not handle.
QString KindName(QMetaType t, bool isFlags)
{
  if (isFlags) return QStringLiteral("tkSet");
  if (!t.isValid()) return QStringLiteral("tkUnknown");
  const QMetaType::TypeFlags f = t.flags();
  // Tested before the plain pointer flag so that QObject pointers report tkClass.
  if (f & QMetaType::PointerToQObject) return QStringLiteral("tkClass");
  if (f & QMetaType::IsPointer) return QStringLiteral("tkPointer");
  if (t.id() == QMetaType::QVariant) return QStringLiteral("tkVariant");
  if (t.id() == QMetaType::QStringList || t.id() == QMetaType::QVariantList ||
      QByteArrayView(t.name()).startsWith("QList<"))
    return QStringLiteral("tkDynArray");
  return QStringLiteral("tkRecord");
}

[[noreturn]] void Unsupported(QMetaType t, bool isFlags, const char* where)
{
  throw EUnsupportedType(QStringLiteral("TTypeKind.") + KindName(t, isFlags) +
                         QStringLiteral(" not supported in ") + QString::fromLatin1(where));
}
} // namespace

QString PUSH(const QString& Value)
{
  PushOn(StringStack, Value);
  return Value;
}

int64_t PUSH(int64_t Value)
{
  PushOn(NumericStack, Value);
  return Value;
}

long double PUSH(long double Value)
{
  // The float stack holds double, so precision beyond double is lost on the stack; the caller
  // still gets the unnarrowed value back.
  PushOn(FloatStack, static_cast<double>(Value));
  return Value;
}

int64_t PopNumeric()
{
  return PopFrom(NumericStack, "Numeric");
}

QString PopString()
{
  return PopFrom(StringStack, "String");
}

long double PopFloat()
{
  return PopFrom(FloatStack, "Float");
}

QVariant PUSH(QObject* Obj, const char* PropertyName)
{
  const QMetaProperty prop = GetProperty(Obj, PropertyName);
  const QVariant value = prop.read(Obj);
  // The value's own type decides; an enumeration property reads back as its enumeration.
  const bool isEnum = prop.isEnumType() && !prop.isFlagType();
  // Classification uses the value read, while POP uses the declared property type; both must
  // select the same stack for a PUSH/POP pair to match.
  switch (KindOf(value.metaType(), isEnum)) {
  case TKind::Integer:
  case TKind::Enumeration:
    PUSH(static_cast<int64_t>(value.toLongLong()));
    break;
  case TKind::Float:
    PUSH(static_cast<long double>(value.toDouble()));
    break;
  case TKind::String:
    PUSH(value.toString());
    break;
  case TKind::Other:
    // Unsupported never returns, so nothing is pushed for an unsupported kind.
    Unsupported(value.metaType(), prop.isFlagType(), "PUSH");
  }
  return value;
}

void POP(QObject* Obj, const char* PropertyName)
{
  const QMetaProperty prop = GetProperty(Obj, PropertyName);
  const QMetaType type = prop.metaType();
  const bool isEnum = prop.isEnumType() && !prop.isFlagType();
  QVariant v;
  switch (KindOf(type, isEnum)) {
  case TKind::Enumeration:
    // Enumeration values must fit int, else RangeChecked throws ERangeError.
    v = type.id() == QMetaType::Bool ? QVariant(PopNumeric() != 0)
                                     : QVariant(RangeChecked<int>(PopNumeric()));
    break;
  case TKind::Integer: {
    const int64_t n = PopNumeric();
    switch (type.id()) {
    case QMetaType::LongLong:
      v = QVariant::fromValue<qlonglong>(n);
      break;
    case QMetaType::ULongLong:
      // Each narrowing throws ERangeError instead of wrapping: 300 popped for a UChar property
      // fails, and so does -1 for ULongLong.
      v = QVariant::fromValue(RangeChecked<qulonglong>(n));
      break;
    case QMetaType::UInt:
    case QMetaType::ULong:
      v = QVariant::fromValue(RangeChecked<uint32_t>(n));
      break;
    case QMetaType::Short:
      v = QVariant::fromValue(RangeChecked<short>(n));
      break;
    case QMetaType::UShort:
      v = QVariant::fromValue(RangeChecked<ushort>(n));
      break;
    case QMetaType::SChar:
      v = QVariant::fromValue(RangeChecked<signed char>(n));
      break;
    case QMetaType::UChar:
      v = QVariant::fromValue(RangeChecked<uchar>(n));
      break;
    // Int, Long and any other integer id land here as int.
    default:
      v = QVariant::fromValue(RangeChecked<int>(n));
      break;
    }
    break;
  }
  case TKind::Float:
    v = QVariant(static_cast<double>(PopFloat()));
    break;
  case TKind::String: {
    const QString text = PopString();
    const bool isChar = type.id() == QMetaType::QChar || type.id() == QMetaType::Char ||
                        type.id() == QMetaType::Char16;
    // An empty saved text restores a null character.
    v = isChar ? QVariant(text.isEmpty() ? QChar() : text.front()) : QVariant(text);
    break;
  }
  case TKind::Other:
    Unsupported(type, prop.isFlagType(), "POP");
  }
  // When the write is refused, the value has already been popped and is not put back.
  if (!prop.write(Obj, v))
    throw EStackError(
        QStringLiteral("Cannot assign property \"%1\"").arg(QString::fromLatin1(PropertyName)));
}

} // namespace Brightloom
