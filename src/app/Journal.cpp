#include "app/Journal.h"
#include "imaging/CloneBrush.h"
#include "platform/Signature.h"
#include "platform/ViewGeometry.h"
#include "support/Types.h"
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <sys/stat.h>

namespace Brightloom {

namespace {

const QByteArray Magic("Stampwise journal 2\n");
// Records without a check of their own header: still read, but a damaged length there cannot
// be told from a torn tail.
const QByteArray MagicV1("Stampwise journal 1\n");
const QByteArray SnapshotMagic("Stampwise snapshot 1\n");
constexpr int CheckBytes = 16;
// A record's header: its payload's length, its kind and their CRC-32, then the payload's check.
constexpr int HeadBytes = 4 + 1 + 4;
constexpr int FrameBytes = HeadBytes + CheckBytes;
constexpr int FrameBytesV1 = 4 + CheckBytes;
// No record of this program comes near it; a length beyond it is damage.
constexpr uint32_t MaxRecord = 64u << 20;
// Beyond what the loaders take (300 megapixels), so a snapshot of any image fits.
constexpr int64_t MaxSnapshotPixels = 1'000'000'000;

// The reader ran out of bytes or met a value no writer makes.
struct EBad
{
};

// CRC-32 (IEEE), table built at compile time: it guards nine bytes a record, and the search
// for headers after damage runs it at every byte.
constexpr std::array<uint32_t, 256> CrcTable = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

uint32_t Crc32(const char* p, size_t n)
{
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = CrcTable[(c ^ uint8_t(p[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t GetU32(const char* p)
{
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(p[i])) << (8 * i);
  return v;
}

class TOut
{
public:
  QByteArray Bytes;
  void U8(uint8_t v) { Bytes.append(char(v)); }
  void U32(uint32_t v)
  {
    for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
  }
  void U64(uint64_t v)
  {
    for (int i = 0; i < 8; ++i) U8(uint8_t(v >> (8 * i)));
  }
  void I64(int64_t v) { U64(uint64_t(v)); }
  void F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
  void Var(uint64_t v)
  {
    while (v >= 0x80) {
      U8(uint8_t(v | 0x80));
      v >>= 7;
    }
    U8(uint8_t(v));
  }
  // Small differences of either sign in one byte.
  void Signed(int64_t v) { Var((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
  void Blob(const QByteArray& b)
  {
    U32(uint32_t(b.size()));
    Bytes.append(b);
  }
  void Text(const QString& s) { Blob(s.toUtf8()); }
};

class TIn
{
public:
  TIn(const char* p, size_t n) : FP(p), FLeft(n) {}
  bool AtEnd() const { return FLeft == 0; }
  size_t Left() const { return FLeft; }
  uint8_t U8()
  {
    Need(1);
    --FLeft;
    return uint8_t(*FP++);
  }
  uint32_t U32()
  {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
    return v;
  }
  uint64_t U64()
  {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(U8()) << (8 * i);
    return v;
  }
  int64_t I64() { return int64_t(U64()); }
  double F64() { return std::bit_cast<double>(U64()); }
  uint64_t Var()
  {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t b = U8();
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    throw EBad();
  }
  int64_t Signed()
  {
    const uint64_t v = Var();
    return int64_t(v >> 1) ^ -int64_t(v & 1);
  }
  bool Bool()
  {
    const uint8_t b = U8();
    if (b > 1) throw EBad();
    return b == 1;
  }
  QByteArray Blob()
  {
    const uint32_t n = U32();
    Need(n);
    QByteArray b(FP, qsizetype(n));
    FP += n;
    FLeft -= n;
    return b;
  }
  QString Text()
  {
    const QByteArray b = Blob();
    const QString s = QString::fromUtf8(b);
    // Names are written from QString: bytes that do not come back the same were not.
    if (s.toUtf8() != b) throw EBad();
    return s;
  }
  const char* Take(size_t n)
  {
    Need(n);
    const char* p = FP;
    FP += n;
    FLeft -= n;
    return p;
  }

private:
  void Need(size_t n) const
  {
    if (n > FLeft) throw EBad();
  }
  const char* FP;
  size_t FLeft;
};

QByteArray Check(const char* p, size_t n)
{
  const QByteArray h = Signature::HashData(QByteArray::fromRawData(p, qsizetype(n)));
  if (h.size() < CheckBytes) throw EInOutError(QStringLiteral("The hash library cannot start."));
  return h.left(CheckBytes);
}

void PutIdentity(TOut& o, const TFileIdentity& id)
{
  o.I64(id.Size);
  o.I64(id.MTime);
  o.Blob(id.Hash);
}

TFileIdentity GetIdentity(TIn& in)
{
  TFileIdentity id;
  id.Size = in.I64();
  id.MTime = in.I64();
  id.Hash = in.Blob();
  if (id.Size < 0 || id.Hash.size() != Signature::HashBytes) throw EBad();
  return id;
}

void PutSide(TOut& o, const TJournalSide& s)
{
  o.Text(s.FileName);
  o.U32(uint32_t(s.FileType));
  o.Text(s.Snapshot);
  PutIdentity(o, s.Identity);
}

TJournalSide GetSide(TIn& in)
{
  TJournalSide s;
  s.FileName = in.Text();
  s.FileType = int(in.U32());
  s.Snapshot = in.Text();
  // A snapshot is a plain name in the journal's own folder, never a path elsewhere.
  if (s.Snapshot.contains(u'/') || s.Snapshot.startsWith(u'.')) throw EBad();
  if (s.Snapshot.isEmpty() && s.FileName.isEmpty()) throw EBad();
  s.Identity = GetIdentity(in);
  return s;
}

bool Finite(double v)
{
  return std::isfinite(v);
}

void PutCalls(TOut& o, const std::vector<TStrokeCall>& calls)
{
  o.Var(calls.size());
  TStrokeCall last;
  int64_t x = 0, y = 0;
  bool first = true;
  for (const TStrokeCall& c : calls) {
    // The brush is written only when it changes, the position as the step from the last one:
    // most calls take a few bytes.
    const bool brush =
        first || c.Size != last.Size || c.Feather != last.Feather || c.Zoom != last.Zoom;
    o.U8(uint8_t((c.To ? 1 : 0) | (brush ? 2 : 0)));
    if (brush) {
      o.F64(c.Size);
      o.F64(c.Feather);
      o.F64(c.Zoom);
    }
    o.Signed(int64_t(c.X) - x);
    o.Signed(int64_t(c.Y) - y);
    x = c.X;
    y = c.Y;
    last = c;
    first = false;
  }
}

std::vector<TStrokeCall> GetCalls(TIn& in)
{
  const uint64_t n = in.Var();
  // Every call takes at least three bytes.
  if (n > in.Left() / 3) throw EBad();
  std::vector<TStrokeCall> calls;
  calls.reserve(size_t(n));
  TStrokeCall c;
  int64_t x = 0, y = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t op = in.U8();
    if (op > 3 || (i == 0 && !(op & 2))) throw EBad();
    c.To = op & 1;
    if (op & 2) {
      c.Size = in.F64();
      c.Feather = in.F64();
      c.Zoom = in.F64();
      if (!Finite(c.Size) || !Finite(c.Feather) || !Finite(c.Zoom)) throw EBad();
    }
    x += in.Signed();
    y += in.Signed();
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) throw EBad();
    c.X = int32_t(x);
    c.Y = int32_t(y);
    calls.push_back(c);
  }
  return calls;
}

// A shot's number: the burst is never longer than a number the window can name many times over.
int GetShot(TIn& in)
{
  const uint32_t n = in.U32();
  if (n > 100000) throw EBad();
  return int(n);
}

void GetGain(TIn& in, TGainField& gain)
{
  for (auto& channel : gain.C)
    for (double& v : channel) {
      v = in.F64();
      if (!Finite(v)) throw EBad();
    }
}

void GetTransform(TIn& in, TJournalRecord& r)
{
  for (double& v : r.H) {
    v = in.F64();
    if (!Finite(v)) throw EBad();
  }
  r.Filter = in.U8();
  if (r.Filter > 1) throw EBad();
}

void PutGain(TOut& o, const TGainField& gain)
{
  for (const auto& channel : gain.C)
    for (double v : channel) o.F64(v);
}

QByteArray Payload(const TJournalRecord& r)
{
  TOut o;
  o.U8(r.Kind);
  o.U8(r.Modified ? 1 : 0);
  switch (r.Kind) {
  case rkStart:
    PutSide(o, r.Start.Source);
    PutSide(o, r.Start.Target);
    o.U8(r.Start.SourceEdited);
    o.U8(r.Start.TargetModified);
    o.U8(r.Start.HasAligned);
    if (r.Start.HasAligned) {
      o.U8(r.Start.UseAligned);
      PutSide(o, r.Start.Aligned);
    }
    break;
  case rkStroke:
    PutCalls(o, r.Calls);
    // A pair without shots paints from the source: its strokes stay as they always were.
    if (r.Shot != 1) o.U32(uint32_t(r.Shot));
    break;
  case rkShotAdded:
    PutSide(o, r.Side);
    // Only a swapped target holds edits: other shots stay as they always were.
    if (r.On) o.U8(1);
    break;
  case rkShotRemoved:
  case rkShotSwap:
    o.U32(uint32_t(r.Shot));
    break;
  case rkShotGain:
    o.U32(uint32_t(r.Shot));
    PutGain(o, r.Gain);
    break;
  case rkShotAligned:
    o.U32(uint32_t(r.Shot));
    for (double v : r.H) o.F64(v);
    o.U8(r.Filter);
    break;
  case rkSaved:
    o.Text(r.FileName);
    o.U32(uint32_t(r.FileType));
    break;
  case rkAlignTaken:
    for (double v : r.H) o.F64(v);
    o.U8(r.Filter);
    break;
  case rkUseAligned:
  case rkMatch:
    o.U8(r.On);
    break;
  case rkGainField:
    PutGain(o, r.Gain);
    break;
  case rkTargetHash:
    o.Blob(r.Hash);
    break;
  case rkUndo:
  case rkRedo:
  case rkSwap:
  case rkAlignBegin:
  case rkShotsBegin:
  case rkPlateTaken:
    break;
  }
  return o.Bytes;
}

TJournalRecord Decode(TIn& in)
{
  TJournalRecord r;
  const uint8_t kind = in.U8();
  if (kind < rkStart || kind > rkTargetHash) throw EBad();
  r.Kind = TRecordKind(kind);
  r.Modified = in.Bool();
  switch (r.Kind) {
  case rkStart:
    r.Start.Source = GetSide(in);
    r.Start.Target = GetSide(in);
    r.Start.SourceEdited = in.Bool();
    r.Start.TargetModified = in.Bool();
    r.Start.HasAligned = in.Bool();
    if (r.Start.HasAligned) {
      r.Start.UseAligned = in.Bool();
      r.Start.Aligned = GetSide(in);
      if (r.Start.Aligned.Snapshot.isEmpty()) throw EBad();
    }
    break;
  case rkStroke:
    r.Calls = GetCalls(in);
    if (r.Calls.empty()) throw EBad();
    if (!in.AtEnd()) {
      r.Shot = GetShot(in);
      if (r.Shot == 1) throw EBad(); // written only when it is another
    }
    break;
  case rkShotAdded:
    r.Side = GetSide(in);
    if (r.Side.FileName.isEmpty()) throw EBad();
    if (!in.AtEnd()) {
      r.On = in.Bool();
      if (!r.On) throw EBad(); // written only when set
    }
    break;
  case rkShotRemoved:
  case rkShotSwap:
    r.Shot = GetShot(in);
    if (r.Shot < 2) throw EBad();
    break;
  case rkShotGain:
    r.Shot = GetShot(in);
    if (r.Shot < 1) throw EBad(); // the source's fits the plate
    GetGain(in, r.Gain);
    break;
  case rkShotAligned:
    r.Shot = GetShot(in);
    if (r.Shot < 1) throw EBad(); // the source's fits the plate
    GetTransform(in, r);
    break;
  case rkSaved:
    r.FileName = in.Text();
    r.FileType = int(in.U32());
    if (r.FileName.isEmpty()) throw EBad();
    break;
  case rkAlignTaken:
    GetTransform(in, r);
    break;
  case rkUseAligned:
  case rkMatch:
    r.On = in.Bool();
    break;
  case rkGainField:
    GetGain(in, r.Gain);
    break;
  case rkTargetHash:
    r.Hash = in.Blob();
    if (r.Hash.size() != Signature::HashBytes) throw EBad();
    break;
  case rkUndo:
  case rkRedo:
  case rkSwap:
  case rkAlignBegin:
  case rkShotsBegin:
  case rkPlateTaken:
    break;
  }
  if (!in.AtEnd()) throw EBad();
  return r;
}

enum THead { hdShort, hdBad, hdGood };

// The record header at At: cut short by the end of the bytes, failing its check (or naming a
// length or kind no writer makes), or good, with the payload's length and kind.
THead ReadHead(const QByteArray& b, qsizetype at, uint32_t& n, uint8_t& kind)
{
  if (b.size() - at < HeadBytes) return hdShort;
  const char* p = b.constData() + at;
  n = GetU32(p);
  kind = uint8_t(p[4]);
  if (Crc32(p, 5) != GetU32(p + 5)) return hdBad;
  if (n > MaxRecord || kind < rkStart || kind > rkTargetHash) return hdBad;
  return hdGood;
}

bool PayloadChecks(const char* check, const char* payload, uint32_t n)
{
  return Check(payload, n) == QByteArray::fromRawData(check, CheckBytes);
}

// Takes a record whose bytes are all there and check good into the journal; what is wrong
// with it otherwise. HeadKind is the kind its header names (-1: the header names none).
TJournalDamage Accept(TJournal& j, const char* payload, uint32_t n, int headKind)
{
  TJournalRecord r;
  try {
    TIn in(payload, n);
    r = Decode(in);
    if (headKind >= 0 && r.Kind != headKind) throw EBad();
  } catch (const EBad&) {
    return jdRecordContent;
  }
  // A journal has one starting point, and it comes first.
  if ((r.Kind == rkStart) != j.Records.empty()) return jdOutOfPlace;
  j.Records.push_back(std::move(r));
  return jdNone;
}

// Whole records whose header and payload checks hold, from At on: what lies beyond damage.
void CountLater(const QByteArray& b, qsizetype at, TJournal& j)
{
  while (b.size() - at >= FrameBytes) {
    uint32_t n = 0;
    uint8_t kind = 0;
    if (ReadHead(b, at, n, kind) == hdGood && b.size() - at - FrameBytes >= qsizetype(n) &&
        PayloadChecks(b.constData() + at + HeadBytes, b.constData() + at + FrameBytes, n)) {
      ++j.LaterRecords;
      if (kind == rkStroke) ++j.LaterStrokes;
      at += FrameBytes + qsizetype(n);
    } else
      ++at;
  }
}

void SetDamage(TJournal& j, TJournalDamage damage)
{
  j.Damaged = true;
  j.Damage = damage;
  j.DamagedAfter = int(j.Records.size());
}

void ReadRecords(const QByteArray& b, TJournal& j)
{
  qsizetype at = j.ValidBytes;
  while (at < b.size()) {
    uint32_t n = 0;
    uint8_t kind = 0;
    const THead head = ReadHead(b, at, n, kind);
    if (head == hdShort) {
      j.Torn = true;
      return;
    }
    if (head == hdBad) {
      SetDamage(j, jdRecordHeader);
      CountLater(b, at + 1, j);
      return;
    }
    // The header is good, so its length is the one written: bytes missing past it are the
    // end of the file cutting the record short.
    if (b.size() - at - FrameBytes < qsizetype(n)) {
      j.Torn = true;
      return;
    }
    const char* payload = b.constData() + at + FrameBytes;
    const TJournalDamage damage = PayloadChecks(b.constData() + at + HeadBytes, payload, n)
                                      ? Accept(j, payload, n, kind)
                                      : jdRecordCheck;
    at += FrameBytes + qsizetype(n);
    if (damage != jdNone) {
      SetDamage(j, damage);
      CountLater(b, at, j);
      return;
    }
    j.ValidBytes = at;
  }
}

// Version 1: the length has no check of its own, so one running past the end is taken for a
// torn tail, and nothing after damage can be found.
void ReadRecordsV1(const QByteArray& b, TJournal& j)
{
  qsizetype at = j.ValidBytes;
  while (at < b.size()) {
    const uint32_t n = b.size() - at >= 4 ? GetU32(b.constData() + at) : 0;
    TJournalDamage damage = jdNone;
    if (n > MaxRecord)
      damage = jdRecordHeader;
    else if (b.size() - at - FrameBytesV1 < qsizetype(n)) {
      j.Torn = true;
      return;
    } else {
      const char* payload = b.constData() + at + FrameBytesV1;
      damage = PayloadChecks(b.constData() + at + 4, payload, n) ? Accept(j, payload, n, -1)
                                                                 : jdRecordCheck;
    }
    if (damage != jdNone) {
      SetDamage(j, damage);
      j.LaterRecords = j.LaterStrokes = -1;
      return;
    }
    at += FrameBytesV1 + qsizetype(n);
    j.ValidBytes = at;
  }
}

// A start no other file has: the magic line, or a prefix of it, with at most one byte changed.
bool DamagedMagic(const QByteArray& b)
{
  const qsizetype n = std::min(b.size(), Magic.size());
  int wrong = 0;
  for (qsizetype i = 0; i < n; ++i) wrong += b[i] != Magic[i];
  return n > 0 && wrong <= 1 && 2 * wrong < n;
}

} // namespace

TFileIdentity StatFile(const QString& fileName)
{
  TFileIdentity id;
  struct stat st;
  if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.Size = int64_t(st.st_size);
  id.MTime = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return id;
}

TFileIdentity IdentifyFile(const QString& fileName)
{
  const TFileIdentity before = StatFile(fileName);
  if (before.Size < 0)
    throw EInOutError(QCoreApplication::translate("Journal", "Cannot open file \"%1\". %2")
                          .arg(fileName, QString::fromLocal8Bit(std::strerror(ENOENT))));
  TFileIdentity id = before;
  id.Hash = Signature::HashFile(fileName);
  if (id.Hash.isEmpty())
    throw EInOutError(
        QCoreApplication::translate("Journal", "Cannot read file \"%1\".").arg(fileName));
  // A file written while it was read has no one content to name.
  if (StatFile(fileName) != before)
    throw EInOutError(
        QCoreApplication::translate("Journal", "\"%1\" changed while it was read.").arg(fileName));
  return id;
}

QString TJournal::TargetFileName() const
{
  QString source, target;
  std::vector<QString> shots; // from shot 2 on
  for (const TJournalRecord& r : Records) {
    if (r.Kind == rkStart) {
      source = r.Start.Source.FileName;
      target = r.Start.Target.FileName;
      shots.clear();
    } else if (r.Kind == rkSwap)
      std::swap(source, target);
    else if (r.Kind == rkSaved)
      target = r.FileName;
    else if (r.Kind == rkShotAdded)
      shots.push_back(r.Side.FileName);
    else if (r.Kind == rkShotRemoved && size_t(r.Shot - 2) < shots.size())
      shots.erase(shots.begin() + (r.Shot - 2));
    else if (r.Kind == rkShotSwap && size_t(r.Shot - 2) < shots.size())
      std::swap(target, shots[size_t(r.Shot - 2)]);
  }
  return target;
}

std::vector<QString> TJournal::Snapshots() const
{
  std::vector<QString> names;
  if (Records.empty()) return names;
  const TJournalStart& s = Records.front().Start;
  for (const TJournalSide* side : {&s.Source, &s.Target, &s.Aligned})
    if (!side->Snapshot.isEmpty()) names.push_back(side->Snapshot);
  for (const TJournalRecord& r : Records)
    if (r.Kind == rkShotAdded && !r.Side.Snapshot.isEmpty()) names.push_back(r.Side.Snapshot);
  return names;
}

int TJournal::Strokes() const
{
  return int(std::count_if(Records.begin(), Records.end(),
                           [](const TJournalRecord& r) { return r.Kind == rkStroke; }));
}

std::vector<bool> StrokesHistoryNeeds(const std::vector<TJournalRecord>& records, int undoLimit)
{
  std::vector<bool> needed(records.size(), false);
  std::deque<size_t> undo, redo; // the records whose steps the stacks hold, newest at the back
  for (size_t i = 0; i < records.size(); ++i) {
    switch (records[i].Kind) {
    case rkStroke:
      while (!undo.empty() && undo.size() >= size_t(std::max(undoLimit, 1))) undo.pop_front();
      undo.push_back(i);
      redo.clear();
      break;
    case rkUndo:
      if (undo.empty()) break;
      needed[undo.back()] = true;
      redo.push_back(undo.back());
      undo.pop_back();
      break;
    case rkRedo:
      if (redo.empty()) break;
      undo.push_back(redo.back());
      redo.pop_back();
      break;
    case rkStart: // a new pair: no history
    case rkSwap:
    case rkShotSwap:
      undo.clear();
      redo.clear();
      break;
    default: // the other records leave the target's history alone
      break;
    }
  }
  for (const std::deque<size_t>* side : {&undo, &redo})
    for (size_t i : *side) needed[i] = true;
  return needed;
}

QByteArray JournalHeader()
{
  return Magic;
}

QByteArray FrameRecord(uint8_t kind, const QByteArray& payload)
{
  TOut o;
  o.U32(uint32_t(payload.size()));
  o.U8(kind);
  o.U32(Crc32(o.Bytes.constData(), 5));
  o.Bytes.append(Check(payload.constData(), size_t(payload.size())));
  o.Bytes.append(payload);
  return o.Bytes;
}

QByteArray EncodeRecord(const TJournalRecord& record)
{
  return FrameRecord(record.Kind, Payload(record));
}

TJournal ReadJournal(const QByteArray& bytes)
{
  TJournal j;
  if (bytes.startsWith(Magic)) {
    j.Version = 2;
    j.ValidBytes = Magic.size();
    ReadRecords(bytes, j);
  } else if (bytes.startsWith(MagicV1)) {
    j.Version = 1;
    j.ValidBytes = MagicV1.size();
    ReadRecordsV1(bytes, j);
  } else if (DamagedMagic(bytes)) {
    j.Version = 2;
    SetDamage(j, jdFileHeader);
    CountLater(bytes, std::min(bytes.size(), Magic.size()), j);
  } else
    throw EInOutError(QCoreApplication::translate("Journal", "This is not a journal."));
  return j;
}

TJournal ReadJournalFile(const QString& fileName)
{
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EInOutError(QCoreApplication::translate("Journal", "Cannot open file \"%1\". %2")
                          .arg(fileName, f.errorString()));
  return ReadJournal(f.readAll());
}

QByteArray PixelHash(const QImage& image)
{
  const size_t row = (size_t(image.width()) * size_t(image.depth()) + 7) / 8;
  const QByteArray h = Signature::HashRows(image.constBits(), row, size_t(image.bytesPerLine()),
                                           size_t(image.height()));
  if (h.isEmpty()) throw EInOutError(QStringLiteral("The hash library cannot start."));
  return h;
}

bool StrokeCallInBounds(const TStrokeCall& call, QSize imageSize)
{
  // Written so that NaN fails every comparison.
  const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  if (!within(call.Size, 0, MaxJournalBrush) || !within(call.Feather, 0, MaxJournalBrush) ||
      !within(call.Zoom, MinViewZoom, MaxViewZoom) || imageSize.isEmpty())
    return false;
  // The document clamps every position to a pixel beyond the dab's reach, where it paints
  // nothing, and journals it clamped.
  const int64_t r = int64_t(DabSize(call.Size, call.Feather, call.Zoom).R) + 1;
  return call.X >= -r && call.X <= imageSize.width() - 1 + r && call.Y >= -r &&
         call.Y <= imageSize.height() - 1 + r;
}

QByteArray EncodeSnapshot(const QImage& image)
{
  TOut o;
  o.Bytes.append(SnapshotMagic);
  o.U32(uint32_t(image.width()));
  o.U32(uint32_t(image.height()));
  o.U32(uint32_t(image.format()));
  o.U32(uint32_t(image.dotsPerMeterX()));
  o.U32(uint32_t(image.dotsPerMeterY()));
  o.Blob(image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray());
  const QStringList keys = image.textKeys();
  o.U32(uint32_t(keys.size()));
  for (const QString& k : keys) {
    o.Text(k);
    o.Text(image.text(k));
  }
  const qsizetype row = qsizetype(image.width()) * image.depth() / 8;
  o.Bytes.reserve(o.Bytes.size() + row * image.height());
  for (int y = 0; y < image.height(); ++y)
    o.Bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), row);
  return o.Bytes;
}

QImage DecodeSnapshot(const QByteArray& bytes)
{
  const auto damaged = [] {
    return EInOutError(QCoreApplication::translate("Journal", "The snapshot is damaged."));
  };
  if (!bytes.startsWith(SnapshotMagic)) throw damaged();
  try {
    TIn in(bytes.constData() + SnapshotMagic.size(), size_t(bytes.size() - SnapshotMagic.size()));
    const uint32_t w = in.U32(), h = in.U32(), format = in.U32();
    const uint32_t dpmX = in.U32(), dpmY = in.U32();
    const QByteArray icc = in.Blob();
    // Only the formats the program keeps images in.
    static const QImage::Format formats[] = {QImage::Format_BGR888,   QImage::Format_RGB888,
                                             QImage::Format_RGBA8888, QImage::Format_RGBX64,
                                             QImage::Format_RGBA64,   QImage::Format_ARGB32,
                                             QImage::Format_RGB32};
    if (std::find(std::begin(formats), std::end(formats), QImage::Format(format)) ==
        std::end(formats))
      throw EBad();
    if (w == 0 || h == 0 || int64_t(w) * h > MaxSnapshotPixels || w > INT32_MAX / 8 ||
        h > INT32_MAX)
      throw EBad();
    const uint32_t keys = in.U32();
    if (keys > in.Left() / 8) throw EBad();
    std::vector<std::pair<QString, QString>> texts;
    for (uint32_t i = 0; i < keys; ++i) {
      QString k = in.Text();
      texts.emplace_back(k, in.Text());
    }
    const QImage::Format f = QImage::Format(format);
    const int depth = QImage::toPixelFormat(f).bitsPerPixel();
    const size_t row = size_t(w) * size_t(depth) / 8;
    if (in.Left() != row * h) throw EBad();
    QImage image(int(w), int(h), f);
    if (image.isNull())
      throw EInOutError(
          QCoreApplication::translate("Journal", "Not enough memory for the snapshot."));
    for (uint32_t y = 0; y < h; ++y) std::memcpy(image.scanLine(int(y)), in.Take(row), row);
    image.setDotsPerMeterX(int(dpmX));
    image.setDotsPerMeterY(int(dpmY));
    // Only valid profiles are written: one that does not read back is damage.
    if (!icc.isEmpty()) {
      const QColorSpace space = QColorSpace::fromIccProfile(icc);
      if (!space.isValid()) throw EBad();
      image.setColorSpace(space);
    }
    for (const auto& [k, v] : texts) image.setText(k, v);
    return image;
  } catch (const EBad&) {
    throw damaged();
  }
}

} // namespace Brightloom
