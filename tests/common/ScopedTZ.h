#pragma once
// Runs a test under a fixed time zone (a POSIX TZ rule, so no zone database is needed) and
// puts the process's zone back afterwards.
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

class ScopedTZ
{
public:
  explicit ScopedTZ(const char* tz)
  {
    if (const char* old = getenv("TZ")) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ()
  {
    if (saved)
      setenv("TZ", saved->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

private:
  std::optional<std::string> saved;
};

// Central Europe (UTC+1, summer UTC+2) and the US east coast (UTC-5, summer UTC-4).
inline constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr const char* EastCoast = "EST5EDT,M3.2.0,M11.1.0";

// A test run once per zone parameter.
class ZoneTest : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override { zone.emplace(GetParam()); }
  void TearDown() override { zone.reset(); }
  static bool InEastCoast() { return std::string(GetParam()) == EastCoast; }
  // Hours ahead of UTC in summer and in winter.
  static int SummerOffset() { return InEastCoast() ? -4 : 2; }
  static int WinterOffset() { return InEastCoast() ? -5 : 1; }

private:
  std::optional<ScopedTZ> zone;
};
