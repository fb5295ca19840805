#include "platform/Bitmap.h"
#include "platform/History.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Brightloom;

namespace {

// One step as the document takes it: the step begins, then its pixels change.
void Stroke(THistory& h, TIEBitmap& bmp, uint8_t value)
{
  h.BeginStep();
  bmp.BeforeWrite(QRect(0, 0, 4, 4));
  bmp.Scanline(1)[3] = value;
}

struct TFlags
{
  bool Modified, CanUndo, CanRedo;
  bool operator==(const TFlags&) const = default;
};

void PrintTo(const TFlags& f, std::ostream* os)
{
  *os << "{modified " << f.Modified << " undo " << f.CanUndo << " redo " << f.CanRedo << "}";
}

TFlags Flags(const THistory& h)
{
  return {h.Modified(), h.CanUndo(), h.CanRedo()};
}

// Ops: s a step, u undo, r redo, v the state saved, n a new image as its file, e a new image
// holding edits its file lacks (a swap of an edited one).
struct TCase
{
  const char* Name;
  int Limit;
  std::string Ops;
  TFlags After;
};

} // namespace

TEST(History, SavedStateFollowsTheSteps)
{
  const std::vector<TCase> cases = {
      {"fresh image is its file", 5, "", {false, false, false}},
      {"a step modifies", 5, "s", {true, true, false}},
      {"saved after the step", 5, "sv", {false, true, false}},
      {"undo past the save", 5, "svu", {true, false, true}},
      {"redo back to the save", 5, "svur", {false, true, false}},
      {"undo back to the file", 5, "ssuu", {false, false, true}},
      {"new step after undo clears redo", 5, "ssus", {true, true, false}},
      {"saved state unreachable after redo is cleared", 5, "svusu", {true, false, true}},
      {"limit drops the saved state",
       2,
       "vsss"
       "uu",
       {true, false, true}},
      {"within the limit the file comes back",
       3,
       "vsss"
       "uuu",
       {false, false, true}},
      {"swap of an edited image", 5, "sse", {true, false, false}},
      {"swap of a saved image", 5, "ssvn", {false, false, false}},
      {"save of a swapped edited image", 5, "ev", {false, false, false}},
  };
  for (const TCase& c : cases) {
    TIEBitmap bmp(8, 8);
    THistory h(bmp, c.Limit);
    uint8_t value = 1;
    for (char op : c.Ops) switch (op) {
      case 's':
        Stroke(h, bmp, value++);
        break;
      case 'u':
        h.Undo();
        break;
      case 'r':
        h.Redo();
        break;
      case 'v':
        h.MarkSaved(h.State());
        break;
      case 'n':
        h.Reset(true);
        break;
      case 'e':
        h.Reset(false);
        break;
      }
    EXPECT_EQ(Flags(h), c.After) << c.Name;
  }
}

// The stacks keep the numbers of the states they bring back, and lose them with their snapshots.
TEST(History, StatesGoWithTheirSnapshots)
{
  TIEBitmap bmp(8, 8);
  THistory h(bmp, 2);
  const uint64_t first = h.State();
  Stroke(h, bmp, 1);
  const uint64_t second = h.State();
  Stroke(h, bmp, 2);
  const uint64_t third = h.State();
  Stroke(h, bmp, 3);
  EXPECT_EQ(h.UndoStates(), (std::deque<uint64_t>{second, third}));
  EXPECT_NE(h.State(), first);
  h.Undo();
  EXPECT_EQ(h.State(), third);
  EXPECT_EQ(h.UndoStates(), (std::deque<uint64_t>{second}));
  EXPECT_EQ(h.RedoStates().size(), 1u);
  h.Undo();
  h.Undo(); // none left: nothing happens
  EXPECT_EQ(h.State(), second);
  EXPECT_EQ(h.UndoCount(), 0);
  EXPECT_EQ(h.RedoCount(), 2);
  EXPECT_EQ(bmp.Scanline(1)[3], 1);
}

// A flag is told once when it changes, and not again until it changes back.
TEST(History, ChangesAreToldOnce)
{
  TIEBitmap bmp(8, 8);
  THistory h(bmp, 5);
  EXPECT_EQ(h.TakeChanges(), THistoryChanges{});
  Stroke(h, bmp, 1);
  EXPECT_EQ(h.TakeChanges(), (THistoryChanges{true, true, std::nullopt}));
  Stroke(h, bmp, 2);
  EXPECT_EQ(h.TakeChanges(), THistoryChanges{});
  h.Undo();
  EXPECT_EQ(h.TakeChanges(), (THistoryChanges{std::nullopt, std::nullopt, true}));
  h.Undo();
  EXPECT_EQ(h.TakeChanges(), (THistoryChanges{false, false, std::nullopt}));
  h.Reset(true);
  EXPECT_EQ(h.TakeChanges(), (THistoryChanges{std::nullopt, std::nullopt, false}));
}
