// Placement texts from the settings file: any text must give a placement within the form's
// limits, and a placement written out must read back the same.
#include "settings/FormPos.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Brightloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const TScreenInfo screens = [] {
    TScreenInfo s;
    s.Monitors << TMonitorInfo{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 96};
    s.Monitors << TMonitorInfo{QRect(1920, -200, 2560, 1440), QRect(1920, -200, 2560, 1400), 144};
    return s;
  }();
  TFormState form;
  form.Name = "MainForm";
  form.Bounds = QRect(10, 10, 640, 480);
  form.MinWidth = 320;
  form.MinHeight = 240;
  form.MaxWidth = 4000;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const TPlacement p = LoadWindowPos(screens, form, text);
  if (p.Apply && (p.Rect.width() < 320 || p.Rect.width() > 4000 || p.Rect.height() < 240)) abort();

  if (size >= 16) {
    int32_t v[4];
    memcpy(v, data, sizeof v);
    // Within the smaller work area: a larger placement is cut to its screen on reading.
    const QRect r(v[0] % 100000, v[1] % 100000, 320 + std::abs(v[2] % 1600),
                  240 + std::abs(v[3] % 800));
    const TPlacement back = LoadWindowPos(screens, form, WindowPosStr(screens, r) + ",MAX");
    if (!back.Apply || back.Rect != r || back.State != TWindowState::wsMaximized) abort();
  }
  return 0;
}
