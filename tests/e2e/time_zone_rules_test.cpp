// The zone rules of the real web view: the wall-clock resolution the publish dialog uses, run in
// the app's own JavaScript engine (WebKitGTK's, on the system's ICU), must find the same clock gap
// and repeat in Europe/Berlin as it does in the browser tests. It also prints America/Mexico_City's
// offset for July 2026: that zone dropped daylight saving in late 2022, so -5 h there means the
// engine reads the system ICU's older built-in rules instead of the ones shipped beside the
// program (generated from tzdata at build time), and the test fails.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "e2e/app_driver.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmora::Json;
using velmora::testing::RunningApp;

// The built time-zone module defines `velmoraTimeZones`; this body then answers with its results.
constexpr char const* probe = R"(
const rows = [['2026-03-29', '02:30'], ['2026-03-29', '03:00'], ['2026-10-25', '02:30'], ['2026-02-30', '12:00']];
const results = rows.map(([date, time]) => velmoraTimeZones.wallClockToUtc(date, time, 'Europe/Berlin'));
const july = Date.UTC(2026, 6, 1, 12);
const parts = Object.fromEntries(new Intl.DateTimeFormat('en-US', { timeZone: 'America/Mexico_City', hourCycle: 'h23',
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' })
    .formatToParts(july).map((part) => [part.type, part.value]));
const wall = Date.UTC(+parts.year, +parts.month - 1, +parts.day, +parts.hour, +parts.minute);
return { results, mexicoCityOffsetMinutes: (wall - july) / 60000 };
)";

TEST(TimeZoneRules, WebViewResolvesBerlinWallClocksAndShowsItsRulesAge)
{
    if (!velmora::testing::display_available())
        GTEST_SKIP() << "needs an X display";
    auto app = RunningApp::start();
    ASSERT_TRUE(app) << app.error();

    auto answer = (*app)->eval(velmora::testing::read_text(VELMORA_TIME_ZONES_BUNDLE) + probe);
    ASSERT_TRUE(answer) << answer.error();
    auto const& results = (*answer)["results"];

    struct Row {
        char const* what;
        char const* status;
        std::vector<std::int64_t> candidates;
    };
    Row const rows[] = {
        { "spring-forward gap", "nonexistent", {} },
        { "first minute after the gap", "ok", { 1774746000000 } },
        { "fall-back repeat", "ambiguous", { 1792888200000, 1792891800000 } },
        { "unreal date", "invalid", {} },
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        SCOPED_TRACE(rows[index].what);
        EXPECT_EQ(results[index]["status"], rows[index].status);
        EXPECT_EQ(results[index]["candidates"], Json(rows[index].candidates));
    }

    auto offset = (*answer)["mexicoCityOffsetMinutes"].get<double>();
    std::cout << "web view: America/Mexico_City in July 2026 is UTC" << (offset < 0 ? "-" : "+")
              << std::abs(offset) / 60 << "h (-6h on current rules; -5h means rules from before 2023)" << std::endl;
    RecordProperty("mexico_city_july_2026_offset_minutes", std::to_string(static_cast<int>(offset)));
    EXPECT_EQ(offset, -360) << "the web view does not use the shipped zone rules";
}

} // namespace
