/*
 * Converts colours between text and the toolkit's TColor values, scales integers with rounding,
 * and keeps the application's forced pointer shape. TryColorVal reads colour text by trying the
 * identifier table first, then the "#" forms, then the integer forms. ColorStr writes colour text
 * by looking up the same table and falling back to "$" hexadecimal. The pointer shape lives in
 * FScreenCursor, and SetScreenCursor mirrors it onto at most one Qt override cursor. TWaitCursor
 * handles set a shape and put the old one back when destroyed, and BeginWait and EndWait keep such
 * handles on CursorStack so that each EndWait on the main thread undoes the latest BeginWait.
 */
#include "VCLFuncs.h"
#include "support/Debugging.h"
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <iterator>

namespace Brightloom {

namespace {
// Builds the value of a system colour entry by adding the index to 0xFF000000, so Sys(5) is
// 0xFF000005; the high byte keeps these apart from the plain hexadecimal entries of the table.
constexpr TColor Sys(int index)
{
  return static_cast<TColor>(0xFF000000u + static_cast<uint32_t>(index));
}

// Standard colours, the special and system colours, the web colours (CSS extended keywords
// without the basic sixteen and "skyblue", with three legacy names after clLightyellow), clNull.
constexpr TColorIdent Idents[] = {
    {u"clBlack", 0x000000},
    {u"clMaroon", 0x000080},
    {u"clGreen", 0x008000},
    {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},
    {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},
    {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0},
    {u"clRed", 0x0000FF},
    {u"clLime", 0x00FF00},
    {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},
    {u"clFuchsia", 0xFF00FF},
    {u"clAqua", 0xFFFF00},
    {u"clWhite", 0xFFFFFF},
    {u"clMoneyGreen", 0xC0DCC0},
    {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},
    {u"clMedGray", 0xA4A0A0},
    {u"clDefault", clDefault},
    {u"clNone", clNone},
    {u"clScrollBar", Sys(0)},
    {u"clBackground", Sys(1)},
    {u"clActiveCaption", Sys(2)},
    {u"clInactiveCaption", Sys(3)},
    {u"clMenu", Sys(4)},
    {u"clWindow", Sys(5)},
    {u"clWindowFrame", Sys(6)},
    {u"clMenuText", Sys(7)},
    {u"clWindowText", Sys(8)},
    {u"clCaptionText", Sys(9)},
    {u"clActiveBorder", Sys(10)},
    {u"clInactiveBorder", Sys(11)},
    {u"clAppWorkSpace", Sys(12)},
    {u"clHighlight", Sys(13)},
    {u"clHighlightText", Sys(14)},
    {u"clBtnFace", Sys(15)},
    {u"clBtnShadow", Sys(16)},
    {u"clGrayText", Sys(17)},
    {u"clBtnText", Sys(18)},
    {u"clInactiveCaptionText", Sys(19)},
    {u"clBtnHighlight", Sys(20)},
    {u"cl3DDkShadow", Sys(21)},
    {u"cl3DLight", Sys(22)},
    {u"clInfoText", Sys(23)},
    {u"clInfoBk", Sys(24)},
    {u"clHotLight", Sys(26)},
    {u"clGradientActiveCaption", Sys(27)},
    {u"clGradientInactiveCaption", Sys(28)},
    {u"clMenuHighlight", Sys(29)},
    {u"clMenuBar", Sys(30)},
    {u"clAliceblue", 0xFFF8F0},
    {u"clAntiquewhite", 0xD7EBFA},
    {u"clAquamarine", 0xD4FF7F},
    {u"clAzure", 0xFFFFF0},
    {u"clBeige", 0xDCF5F5},
    {u"clBisque", 0xC4E4FF},
    {u"clBlanchedalmond", 0xCDEBFF},
    {u"clBlueviolet", 0xE22B8A},
    {u"clBrown", 0x2A2AA5},
    {u"clBurlywood", 0x87B8DE},
    {u"clCadetblue", 0xA09E5F},
    {u"clChartreuse", 0x00FF7F},
    {u"clChocolate", 0x1E69D2},
    {u"clCoral", 0x507FFF},
    {u"clCornflowerblue", 0xED9564},
    {u"clCornsilk", 0xDCF8FF},
    {u"clCrimson", 0x3C14DC},
    {u"clCyan", 0xFFFF00},
    {u"clDarkblue", 0x8B0000},
    {u"clDarkcyan", 0x8B8B00},
    {u"clDarkgoldenrod", 0x0B86B8},
    {u"clDarkgray", 0xA9A9A9},
    {u"clDarkgreen", 0x006400},
    {u"clDarkgrey", 0xA9A9A9},
    {u"clDarkkhaki", 0x6BB7BD},
    {u"clDarkmagenta", 0x8B008B},
    {u"clDarkolivegreen", 0x2F6B55},
    {u"clDarkorange", 0x008CFF},
    {u"clDarkorchid", 0xCC3299},
    {u"clDarkred", 0x00008B},
    {u"clDarksalmon", 0x7A96E9},
    {u"clDarkseagreen", 0x8FBC8F},
    {u"clDarkslateblue", 0x8B3D48},
    {u"clDarkslategray", 0x4F4F2F},
    {u"clDarkslategrey", 0x4F4F2F},
    {u"clDarkturquoise", 0xD1CE00},
    {u"clDarkviolet", 0xD30094},
    {u"clDeeppink", 0x9314FF},
    {u"clDeepskyblue", 0xFFBF00},
    {u"clDimgray", 0x696969},
    {u"clDimgrey", 0x696969},
    {u"clDodgerblue", 0xFF901E},
    {u"clFirebrick", 0x2222B2},
    {u"clFloralwhite", 0xF0FAFF},
    {u"clForestgreen", 0x228B22},
    {u"clGainsboro", 0xDCDCDC},
    {u"clGhostwhite", 0xFFF8F8},
    {u"clGold", 0x00D7FF},
    {u"clGoldenrod", 0x20A5DA},
    {u"clGreenyellow", 0x2FFFAD},
    {u"clGrey", 0x808080},
    {u"clHoneydew", 0xF0FFF0},
    {u"clHotpink", 0xB469FF},
    {u"clIndianred", 0x5C5CCD},
    {u"clIndigo", 0x82004B},
    {u"clIvory", 0xF0FFFF},
    {u"clKhaki", 0x8CE6F0},
    {u"clLavender", 0xFAE6E6},
    {u"clLavenderblush", 0xF5F0FF},
    {u"clLawngreen", 0x00FC7C},
    {u"clLemonchiffon", 0xCDFAFF},
    {u"clLightblue", 0xE6D8AD},
    {u"clLightcoral", 0x8080F0},
    {u"clLightcyan", 0xFFFFE0},
    {u"clLightgoldenrodyellow", 0xD2FAFA},
    {u"clLightgray", 0xD3D3D3},
    {u"clLightgreen", 0x90EE90},
    {u"clLightgrey", 0xD3D3D3},
    {u"clLightpink", 0xC1B6FF},
    {u"clLightsalmon", 0x7AA0FF},
    {u"clLightseagreen", 0xAAB220},
    {u"clLightskyblue", 0xFACE87},
    {u"clLightslategray", 0x998877},
    {u"clLightslategrey", 0x998877},
    {u"clLightsteelblue", 0xDEC4B0},
    {u"clLightyellow", 0xE0FFFF},
    {u"clLtGray", 0xC0C0C0},
    {u"clDkGray", 0x808080},
    {u"clLegacySkyBlue", 0xF0CAA6},
    {u"clLimegreen", 0x32CD32},
    {u"clLinen", 0xE6F0FA},
    {u"clMagenta", 0xFF00FF},
    {u"clMediumaquamarine", 0xAACD66},
    {u"clMediumblue", 0xCD0000},
    {u"clMediumorchid", 0xD355BA},
    {u"clMediumpurple", 0xDB7093},
    {u"clMediumseagreen", 0x71B33C},
    {u"clMediumslateblue", 0xEE687B},
    {u"clMediumspringgreen", 0x9AFA00},
    {u"clMediumturquoise", 0xCCD148},
    {u"clMediumvioletred", 0x8515C7},
    {u"clMidnightblue", 0x701919},
    {u"clMintcream", 0xFAFFF5},
    {u"clMistyrose", 0xE1E4FF},
    {u"clMoccasin", 0xB5E4FF},
    {u"clNavajowhite", 0xADDEFF},
    {u"clOldlace", 0xE6F5FD},
    {u"clOlivedrab", 0x238E6B},
    {u"clOrange", 0x00A5FF},
    {u"clOrangered", 0x0045FF},
    {u"clOrchid", 0xD670DA},
    {u"clPalegoldenrod", 0xAAE8EE},
    {u"clPalegreen", 0x98FB98},
    {u"clPaleturquoise", 0xEEEEAF},
    {u"clPalevioletred", 0x9370DB},
    {u"clPapayawhip", 0xD5EFFF},
    {u"clPeachpuff", 0xB9DAFF},
    {u"clPeru", 0x3F85CD},
    {u"clPink", 0xCBC0FF},
    {u"clPlum", 0xDDA0DD},
    {u"clPowderblue", 0xE6E0B0},
    {u"clRosybrown", 0x8F8FBC},
    {u"clRoyalblue", 0xE16941},
    {u"clSaddlebrown", 0x13458B},
    {u"clSalmon", 0x7280FA},
    {u"clSandybrown", 0x60A4F4},
    {u"clSeagreen", 0x578B2E},
    {u"clSeashell", 0xEEF5FF},
    {u"clSienna", 0x2D52A0},
    {u"clSlateblue", 0xCD5A6A},
    {u"clSlategray", 0x908070},
    {u"clSlategrey", 0x908070},
    {u"clSnow", 0xFAFAFF},
    {u"clSpringgreen", 0x7FFF00},
    {u"clSteelblue", 0xB48246},
    {u"clTan", 0x8CB4D2},
    {u"clThistle", 0xD8BFD8},
    {u"clTomato", 0x4763FF},
    {u"clTurquoise", 0xD0E040},
    {u"clViolet", 0xEE82EE},
    {u"clWheat", 0xB3DEF5},
    {u"clWhitesmoke", 0xF5F5F5},
    {u"clYellowgreen", 0x32CD9A},
    {u"clNull", 0x000000},
};

// Gives the value of one hexadecimal digit in either case, or -1 for any other character, which
// callers take as a rejection.
int HexVal(QChar c)
{
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Reads one to eight hexadecimal digits into v, so the result always fits in 32 bits. Empty text,
// a ninth digit or any non-digit gives false, and v may then hold a partial value. Example: "1f"
// gives 0x1F = 31.
bool HexDigits(QStringView s, uint32_t& v)
{
  if (s.isEmpty() || s.size() > 8) return false;
  v = 0;
  for (QChar c : s) {
    const int d = HexVal(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// Decimal with an optional sign, or "$"/"0x" hexadecimal read as the 32-bit pattern.
bool IntegerText(const QString& s, TColor& v)
{
  uint32_t u;
  // Example: "$FF" and "0xff" both give 255, and "$FFFFFFFF" gives the all-ones pattern cast to
  // TColor. A bare "$" or "0x" fails because no digits follow.
  if (s.startsWith(u'$')) {
    if (!HexDigits(QStringView(s).mid(1), u)) return false;
    v = static_cast<TColor>(u);
    return true;
  }
  // The prefix is matched in any case, so "0X10" is read as 16.
  if (s.startsWith(u"0x", Qt::CaseInsensitive)) {
    if (!HexDigits(QStringView(s).mid(2), u)) return false;
    v = static_cast<TColor>(u);
    return true;
  }
  // Plain decimal with an optional sign: "-5" gives -5.
  bool ok = false;
  const int i = s.toInt(&ok, 10);
  // Surrounding spaces are rejected here explicitly, so " 12" fails whatever the number conversion
  // itself allows.
  if (!ok || s.isEmpty() || s.front().isSpace() || s.back().isSpace()) return false;
  v = i;
  return true;
}

bool HashText(const QString& s, TColor& v)
{
  QString digits;
  // Only two lengths count, the "#" included: 7 for "#RRGGBB" and 4 for "#RGB". Each "#RGB" digit
  // is doubled, so "#1A3" becomes "11AA33".
  if (s.size() == 7)
    digits = s.mid(1);
  else if (s.size() == 4)
    for (QChar c : QStringView(s).mid(1)) digits.append(c).append(c);
  else
    return false;
  int ch[6];
  // All six digits are checked before anything is written to v, so a failed read leaves v
  // untouched.
  for (int i = 0; i < 6; ++i)
    if ((ch[i] = HexVal(digits[i])) < 0) return false;
  const uint32_t r = ch[0] * 16 + ch[1], g = ch[2] * 16 + ch[3], b = ch[4] * 16 + ch[5];
  // Red goes to the lowest byte and blue to the third. So "#1A3" gives r 0x11, g 0xAA, b 0x33 and
  // v 0x33AA11, the reverse byte order of the text.
  v = static_cast<TColor>(r | g << 8 | b << 16);
  return true;
}
} // namespace

const TColorIdent* ColorIdents(int& count)
{
  // The count is taken from the table itself, so it follows any row added or removed; the table is
  // handed out directly.
  count = static_cast<int>(std::size(Idents));
  return Idents;
}

QString ColorStr(TColor color)
{
  // Scans in table order and stops at the first equal value, so a value shared by several names
  // gets the earliest. 0x000000 gives "clBlack", never "clNull", and 0xFFFF00 gives "clAqua"
  // rather than "clCyan".
  for (const TColorIdent& id : Idents)
    if (id.Value == color) return QString::fromUtf16(id.Name);
  // When no name matches, the value is written as an unsigned 32-bit pattern, uppercase and
  // zero-padded to eight digits, so 255 becomes "$000000FF". TryColorVal reads that form back to
  // the same value.
  return u'$' + QString::number(static_cast<uint32_t>(color), 16).toUpper().rightJustified(8, u'0');
}

bool TryColorVal(const QString& text, TColor& color)
{
  // Names win over numeric forms and are matched in any case, so "CLRED" and "clred" both find
  // clRed; the first matching row is used.
  for (const TColorIdent& id : Idents)
    if (QStringView(id.Name).compare(text, Qt::CaseInsensitive) == 0) {
      color = id.Value;
      return true;
    }
  // Text starting with "#" is only tried as "#RGB" or "#RRGGBB" and never falls through to the
  // integer forms.
  if (text.startsWith(u'#')) return HashText(text, color);
  return IntegerText(text, color);
}

TColor ColorVal(const QString& text)
{
  TColor c;
  if (!TryColorVal(text, c))
    throw EConvertError(QStringLiteral("'%1' is not a valid colour value").arg(text));
  return c;
}

int MulDiv(int a, int b, int c)
{
  // A zero divisor gives -1 instead of dividing.
  if (c == 0) return -1;
  // The product is formed in 64 bits, so a * b cannot overflow for any two int operands.
  const int64_t p = int64_t(a) * b;
  // Division truncates toward zero and the remainder takes the sign of p. Example: MulDiv(5, 3, 2)
  // has p 15, q 7, r 1, and 2 >= 2 moves q to 8. MulDiv(-5, 3, 2) has q -7 and r -1, and since the
  // signs differ q becomes -8.
  int64_t q = p / c;
  const int64_t r = p % c;
  // Halves and more round away from zero.
  if (2 * (r < 0 ? -r : r) >= (c < 0 ? -int64_t(c) : int64_t(c)))
    q += ((p < 0) != (c < 0)) ? -1 : 1;
  // A quotient outside the int range, as from MulDiv(INT_MAX, 2, 1), gives -1.
  return std::in_range<int>(q) ? int(q) : -1;
}

// ---- Pointer shapes ----

namespace {
// Holds the shape currently forced. crDefault means no Qt override cursor is pushed, and
// SetScreenCursor relies on that to choose between set, change and restore.
TCursor FScreenCursor = crDefault;

// Returns false before a QCoreApplication exists as well as on any other thread, so the
// wait-cursor calls do nothing then.
bool OnMainThread()
{
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Maps toolkit shapes onto Qt shapes, some sharing one: crDrag and crMultiDrag both become the
// drag-copy cursor. crArrow, crDefault and any custom value fall to the arrow.
Qt::CursorShape QtShape(TCursor c)
{
  switch (c) {
  case crNone:
    return Qt::BlankCursor;
  case crCross:
    return Qt::CrossCursor;
  case crIBeam:
    return Qt::IBeamCursor;
  case crSizeNESW:
    return Qt::SizeBDiagCursor;
  case crSizeNS:
    return Qt::SizeVerCursor;
  case crSizeNWSE:
    return Qt::SizeFDiagCursor;
  case crSizeWE:
    return Qt::SizeHorCursor;
  case crUpArrow:
    return Qt::UpArrowCursor;
  case crHourGlass:
    return Qt::WaitCursor;
  case crDrag:
  case crMultiDrag:
    return Qt::DragCopyCursor;
  case crNoDrop:
  case crNo:
    return Qt::ForbiddenCursor;
  case crHSplit:
    return Qt::SplitHCursor;
  case crVSplit:
    return Qt::SplitVCursor;
  case crSQLWait:
  case crAppStart:
    return Qt::BusyCursor;
  case crHelp:
    return Qt::WhatsThisCursor;
  case crHandPoint:
    return Qt::PointingHandCursor;
  case crSizeAll:
    return Qt::SizeAllCursor;
  default:
    return Qt::ArrowCursor;
  }
}
} // namespace

// Created by the first BeginWait and destroyed by the EndWait that empties it, so a null pointer
// stands for an empty stack.
std::unique_ptr<std::vector<IWaitCursor>> CursorStack;
bool TrackCursor = true;
bool WaitCursorForSQL = false;

QString CursorName(TCursor c)
{
  switch (c) {
  case crDefault:
    return QStringLiteral("Default");
  case crNone:
    return QStringLiteral("None");
  case crArrow:
    return QStringLiteral("Arrow");
  case crCross:
    return QStringLiteral("Cross");
  case crIBeam:
    return QStringLiteral("IBeam");
  case crSizeNESW:
    return QStringLiteral("Size NE/SW");
  case crSizeNS:
    return QStringLiteral("Size N/S");
  case crSizeNWSE:
    return QStringLiteral("Size NW/SE");
  case crSizeWE:
    return QStringLiteral("Size W/E");
  case crUpArrow:
    return QStringLiteral("UpArrow");
  case crHourGlass:
    return QStringLiteral("HourGlass");
  case crDrag:
    return QStringLiteral("Drag");
  case crNoDrop:
    return QStringLiteral("NoDrop");
  case crHSplit:
    return QStringLiteral("HSplit");
  case crVSplit:
    return QStringLiteral("VSplit");
  case crMultiDrag:
    return QStringLiteral("MultiDrag");
  case crSQLWait:
    return QStringLiteral("SQL Wait");
  case crNo:
    return QStringLiteral("No");
  case crAppStart:
    return QStringLiteral("AppStart");
  case crHelp:
    return QStringLiteral("Help");
  case crHandPoint:
    return QStringLiteral("HandPoint");
  case crSizeAll:
    return QStringLiteral("SizeAll");
  default:
    // A value without a case, such as -5, which has no constant, prints as "Custom[-5]".
    return QStringLiteral("Custom[%1]").arg(c);
  }
}

TCursor ScreenCursor()
{
  return FScreenCursor;
}

// The shape is one override cursor of the application, replaced on every change.
void SetScreenCursor(TCursor c)
{
  // Setting the shape already in force does nothing, so Qt's override stack gets no extra entry.
  if (c == FScreenCursor) return;
  // Read before FScreenCursor changes, it tells whether an override is already pushed. Going from
  // default to a shape pushes one, shape to shape replaces it, and shape to default pops it.
  const bool hadOverride = FScreenCursor != crDefault;
  FScreenCursor = c;
  // Without a GUI application the shape is still recorded, so ScreenCursor reports it, but no Qt
  // cursor is touched.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (hadOverride && c != crDefault)
    QGuiApplication::changeOverrideCursor(QCursor(QtShape(c)));
  else if (hadOverride)
    QGuiApplication::restoreOverrideCursor();
  else
    QGuiApplication::setOverrideCursor(QCursor(QtShape(c)));
}

// OldCursor is captured in the initialiser before the shape changes, so the destructor restores
// the shape in force at construction.
TWaitCursor::TWaitCursor(TCursor NewCursor) : OldCursor(ScreenCursor())
{
  // crNone leaves the current shape in place instead of blanking the pointer; the destructor then
  // sets OldCursor, which is a no-op unless the shape changed meanwhile.
  if (NewCursor != crNone) SetScreenCursor(NewCursor);
  if (TrackCursor)
    Debugging::OutputDebugString(QStringLiteral("Setting cursor to ") + CursorName(NewCursor) +
                                 QStringLiteral(" (Old = ") + CursorName(OldCursor) + u')');
}

// Runs when the last shared_ptr to the handle goes, which may be after EndWait if the caller still
// holds one. Handles released out of order therefore restore shapes out of order.
TWaitCursor::~TWaitCursor()
{
  SetScreenCursor(OldCursor);
  if (TrackCursor)
    Debugging::OutputDebugString(QStringLiteral("Restoring cursor to ") + CursorName(OldCursor));
}

IWaitCursor BeginWait(TCursor NewCursor)
{
  // Off the main thread nothing is pushed and nullptr is returned; the matching EndWait there
  // returns true without popping.
  if (!OnMainThread()) return nullptr;
  if (!CursorStack) CursorStack = std::make_unique<std::vector<IWaitCursor>>();
  // With SQL waits off, a handle is still made and pushed with the current shape, so BeginWait and
  // EndWait stay paired while the shape does not change.
  if (NewCursor == crSQLWait && !WaitCursorForSQL) NewCursor = ScreenCursor();
  auto handle = std::make_shared<TWaitCursor>(NewCursor);
  // The stack holds one reference, so the shape lasts until EndWait pops it and the caller has
  // dropped the returned handle.
  CursorStack->push_back(handle);
  return handle;
}

bool EndWait()
{
  if (!OnMainThread()) return true;
  // With no stack there is nothing to pop, so the result is false.
  if (!CursorStack) return false;
  const bool popped = !CursorStack->empty();
  if (popped) CursorStack->pop_back();
  // Dropping the emptied stack makes the next BeginWait start a fresh one.
  if (CursorStack->empty()) {
    CursorStack.reset();
    if (TrackCursor) Debugging::OutputDebugString(QStringLiteral("Cursor Stack is Empty"));
  }
  return popped;
}

} // namespace Brightloom
