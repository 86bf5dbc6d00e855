/*
 * Tests writing photo metadata. parse_write_metadata_input and build_write_args turn a JSON
 * request into ExifTool tag arguments, the sorted names of the fields written, and the values cut
 * to fit IPTC limits; write_metadata then runs ExifTool once per target file. The argument tests
 * compare strings only. write_metadata is checked against a FakeExifTool running a shell script,
 * so the file swap and the "/proc" paths can be seen. The command tests use the real ExifTool on
 * generated photos, read each tag back with its group, and also dispatch several writes of one
 * photo at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "local_files/image_ids.hpp"
#include "metadata/write_metadata.hpp"
#include "support/photo_fixtures.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace velmora::metadata {
namespace {

using testing::FakeApp;
using testing::FakeExifTool;
using testing::TempDir;
using Strings = std::vector<std::string>;

// Throws with the parse error so a broken fixture stops its test; refusals of bad input are tested
// through the write_exif command instead.
WriteMetadataInput parsed(Json const& value)
{
    auto input = parse_write_metadata_input(value);
    if (!input)
        throw std::runtime_error(input.error());
    return *input;
}

// Values are trimmed, the blank keyword is dropped, and "GREEN" becomes "Green". Each keyword
// gives an IPTC and an XMP argument in turn, the IPTC charset comes first, and the language comes
// last. The written fields are listed alphabetically, not in argument order.
TEST(BuildWriteArgs, MapsFieldsToTagsInOrder)
{
    auto input = parsed({ { "imageId", "x" }, { "language", "en" }, { "caption", "  Boats at dawn \n" },
        { "keywords", { "sea", " ", "sky " } }, { "rating", 4 }, { "label", "GREEN" } });
    auto built = build_write_args(input);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->arguments, (Strings {
                                    "-IPTC:CodedCharacterSet=UTF8",
                                    "-IPTC:Caption-Abstract=Boats at dawn",
                                    "-XMP-dc:Description=Boats at dawn",
                                    "-IPTC:Keywords=sea",
                                    "-XMP-dc:Subject=sea",
                                    "-IPTC:Keywords=sky",
                                    "-XMP-dc:Subject=sky",
                                    "-XMP-xmp:Rating=4",
                                    "-XMP-xmp:Label=Green",
                                    "-XMP-dc:Language=en",
                                }));
    EXPECT_EQ(built->written_fields, (Strings { "caption", "keywords", "label", "language", "rating" }));
}

// Every case also sets the language, which is always written, so each list ends with it. Rating 0
// is written, while 6 and 255, which parsing accepts, are left out. "yellow" is left out as a
// label, and null and unknown keys count as absent. A negative coordinate keeps its sign and gets
// the S or W reference.
TEST(BuildWriteArgs, WritesOnlyWhatIsThere)
{
    struct Case {
        char const* what;
        Json input;
        Strings tag_arguments; // after the charset argument (if any)
        Strings written_fields;
    };
    Case const cases[] = {
        { "blank caption", { { "caption", "   " } }, { "-XMP-dc:Language=de" }, { "language" } },
        { "caption with Unicode spaces", { { "caption", "\u3000Hafen\u00a0" } }, { "-IPTC:Caption-Abstract=Hafen", "-XMP-dc:Description=Hafen", "-XMP-dc:Language=de" }, { "caption", "language" } },
        { "rating 0", { { "rating", 0 } }, { "-XMP-xmp:Rating=0", "-XMP-dc:Language=de" }, { "language", "rating" } },
        { "rating 6", { { "rating", 6 } }, { "-XMP-dc:Language=de" }, { "language" } },
        { "rating 255", { { "rating", 255 } }, { "-XMP-dc:Language=de" }, { "language" } },
        { "label red", { { "label", " Red " } }, { "-XMP-xmp:Label=Red", "-XMP-dc:Language=de" }, { "label", "language" } },
        { "label yellow", { { "label", "yellow" } }, { "-XMP-dc:Language=de" }, { "language" } },
        { "latitude and longitude only", { { "location", { { "latitude", 48.8566 }, { "longitude", -122.4 } } } },
            { "-GPSLatitude=48.8566", "-GPSLatitudeRef=N", "-GPSLongitude=-122.4", "-GPSLongitudeRef=W", "-XMP-dc:Language=de" }, { "language", "location" } },
        { "southern latitude only", { { "location", { { "latitude", -33.8688 } } } }, { "-GPSLatitude=-33.8688", "-GPSLatitudeRef=S", "-XMP-dc:Language=de" }, { "language", "location" } },
        { "whole location", { { "location", { { "name", "Pier 3" }, { "city", "Hamburg" }, { "region", "HH" }, { "country", "Germany" }, { "latitude", 2 } } } },
            { "-IPTC:Sub-location=Pier 3", "-IPTC:City=Hamburg", "-IPTC:Province-State=HH", "-IPTC:Country-PrimaryLocationName=Germany", "-GPSLatitude=2", "-GPSLatitudeRef=N", "-XMP-dc:Language=de" },
            { "language", "location" } },
        { "credit, headline, copyright", { { "credit", "A. Photographer" }, { "headline", "Ships" }, { "copyrightNotice", "© 2026" } },
            { "-IPTC:Credit=A. Photographer", "-XMP-photoshop:Credit=A. Photographer", "-IPTC:Headline=Ships", "-XMP-photoshop:Headline=Ships", "-IPTC:CopyrightNotice=© 2026", "-XMP-dc:Rights=© 2026",
                "-XMP-dc:Language=de" },
            { "copyrightNotice", "credit", "headline", "language" } },
        { "nulls", { { "caption", nullptr }, { "keywords", nullptr }, { "location", nullptr }, { "rating", nullptr } }, { "-XMP-dc:Language=de" }, { "language" } },
        { "unknown keys", { { "mood", "calm" } }, { "-XMP-dc:Language=de" }, { "language" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets the same id and language, so the expectations differ only in the tags
        // under test.
        Json input = c.input;
        input["imageId"] = "x";
        input["language"] = "de";
        auto built = build_write_args(parsed(input));
        ASSERT_TRUE(built) << built.error();
        auto arguments = built->arguments;
        // The charset argument is expected exactly when some expected tag is IPTC. It is then
        // removed so the rest can be compared with the case.
        bool const has_iptc = std::ranges::any_of(c.tag_arguments, [](auto const& a) { return a.starts_with("-IPTC:"); });
        EXPECT_EQ(arguments.front() == "-IPTC:CodedCharacterSet=UTF8", has_iptc) << "the charset goes only with IPTC tags";
        if (has_iptc)
            arguments.erase(arguments.begin());
        EXPECT_EQ(arguments, c.tag_arguments);
        EXPECT_EQ(built->written_fields, c.written_fields);
    }
}

// An empty language is still written, as an empty value, while a blank caption is not written at
// all. A NUL byte in the caption or the language refuses the whole request.
TEST(BuildWriteArgs, LanguageIsWrittenExactlyAndNulIsRefused)
{
    auto empty = build_write_args(parsed({ { "imageId", "x" }, { "language", "" } }));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->arguments, (Strings { "-XMP-dc:Language=" }));
    auto spaced = build_write_args(parsed({ { "imageId", "x" }, { "language", " en " } }));
    // Escaped, so the argument file keeps the leading space (ExifTool undoes "-ec").
    EXPECT_EQ(spaced->arguments, (Strings { "-ec", "-XMP-dc:Language=\\x20en " }));

    for (auto field : { "caption", "language" }) {
        SCOPED_TRACE(field);
        Json input = { { "imageId", "x" }, { "language", "en" } };
        // The explicit length 12 keeps the NUL as the seventh byte; the literal alone would stop
        // at "before".
        input[field] = std::string("before\0after", 12);
        auto refused = build_write_args(parsed(input));
        ASSERT_FALSE(refused);
        // The error names the field between this prefix and the suffix below.
        EXPECT_TRUE(refused.error().starts_with("Cannot write metadata: the value for ")) << refused.error();
        EXPECT_TRUE(refused.error().ends_with(" contains a NUL character")) << refused.error();
    }
}

// "-ec" leads the arguments only when some value needs escaping. A line break becomes "\n", and
// then backslashes are doubled, tabs become "\t" and other control bytes "\xNN"; a lone backslash
// needs no escaping. IPTC copies are cut to the tag's byte limit on a character boundary, and each
// cut is reported with its field, tag and limit. The XMP copy keeps the whole value.
TEST(BuildWriteArgs, EscapesWhatALineCannotCarryAndCutsWhatATagCannotHold)
{
    // A cut at 2,000 bytes would fall inside the last character, so the IPTC copy stops at 1,999.
    std::string const long_caption = std::string(1999, 'a') + "\u00e9"; // 2,001 bytes, the last two one character
    std::string const long_keyword = std::string(70, 'k');
    struct Case {
        char const* shows;
        Json input;
        Strings arguments;
        std::vector<TruncatedValue> truncated;
    };
    // Both long keywords cut to the same 64 "k" bytes and are both still written, with one
    // truncation entry for the field. A 33-byte city loses a byte and has no XMP copy to keep it
    // whole.
    Case const cases[] = {
        { "a caption over two lines travels escaped", { { "caption", "Boats\nat dawn" } },
            { "-ec", "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Caption-Abstract=Boats\\nat dawn", "-XMP-dc:Description=Boats\\nat dawn", "-XMP-dc:Language=de" }, {} },
        { "once escaping, backslashes, tabs and other controls are escaped too", { { "headline", "C:\\x\ty\r\x01" } },
            { "-ec", "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Headline=C:\\\\x\\ty\\x0d\\x01", "-XMP-photoshop:Headline=C:\\\\x\\ty\\x0d\\x01", "-XMP-dc:Language=de" }, {} },
        { "a backslash alone travels as it is", { { "credit", "A\\B" } },
            { "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Credit=A\\B", "-XMP-photoshop:Credit=A\\B", "-XMP-dc:Language=de" }, {} },
        { "a language that starts with spaces keeps them", { { "language", "  de" } }, { "-ec", "-XMP-dc:Language=\\x20\\x20de" }, {} },
        { "a caption over 2,000 bytes is cut in IPTC only, on a whole character", { { "caption", long_caption } },
            { "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Caption-Abstract=" + std::string(1999, 'a'), "-XMP-dc:Description=" + long_caption, "-XMP-dc:Language=de" },
            { { "caption", "IPTC:Caption-Abstract", 2000 } } },
        { "two long keywords are one record", { { "keywords", { long_keyword, long_keyword + "x", "sea" } } },
            { "-IPTC:CodedCharacterSet=UTF8", "-IPTC:Keywords=" + std::string(64, 'k'), "-XMP-dc:Subject=" + long_keyword, "-IPTC:Keywords=" + std::string(64, 'k'),
                "-XMP-dc:Subject=" + long_keyword + "x", "-IPTC:Keywords=sea", "-XMP-dc:Subject=sea", "-XMP-dc:Language=de" },
            { { "keywords", "IPTC:Keywords", 64 } } },
        { "a city of 33 bytes has no other copy", { { "location", { { "city", std::string(33, 'c') } } } },
            { "-IPTC:CodedCharacterSet=UTF8", "-IPTC:City=" + std::string(32, 'c'), "-XMP-dc:Language=de" }, { { "location", "IPTC:City", 32 } } },
        { "a city of 32 bytes fits", { { "location", { { "city", std::string(32, 'c') } } } },
            { "-IPTC:CodedCharacterSet=UTF8", "-IPTC:City=" + std::string(32, 'c'), "-XMP-dc:Language=de" }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        Json input = { { "imageId", "x" }, { "language", "de" } };
        input.update(c.input);
        auto built = build_write_args(parsed(input));
        ASSERT_TRUE(built) << built.error();
        EXPECT_EQ(built->arguments, c.arguments);
        EXPECT_EQ(built->truncated, c.truncated);
    }
}

// The bounds are inclusive: -90 and 180 pass, -90.000001 and 180.5 do not, and values as large as
// ±1e308 are refused. A latitude of -90 takes reference S, and a longitude of 180 reference E.
TEST(BuildWriteArgs, RefusesCoordinatesOffTheGlobe)
{
    struct Case {
        char const* shows;
        Json location;
        char const* error; // empty: written
    };
    Case const cases[] = {
        { "latitude 1e308", { { "latitude", 1e308 } }, "Cannot write metadata: a latitude must be between -90 and 90 degrees" },
        { "latitude just past the south pole", { { "latitude", -90.000001 } }, "Cannot write metadata: a latitude must be between -90 and 90 degrees" },
        { "longitude past the date line", { { "longitude", 180.5 } }, "Cannot write metadata: a longitude must be between -180 and 180 degrees" },
        { "longitude -1e308", { { "latitude", 0 }, { "longitude", -1e308 } }, "Cannot write metadata: a longitude must be between -180 and 180 degrees" },
        { "the poles and the date line", { { "latitude", -90 }, { "longitude", 180 } }, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        auto built = build_write_args(parsed({ { "imageId", "x" }, { "language", "en" }, { "location", c.location } }));
        // An empty error text marks the one case that must be written.
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(built) << built.error();
            EXPECT_EQ(built->arguments, (Strings { "-GPSLatitude=-90", "-GPSLatitudeRef=S", "-GPSLongitude=180", "-GPSLongitudeRef=E", "-XMP-dc:Language=en" }));
        } else {
            ASSERT_FALSE(built);
            EXPECT_EQ(built.error(), c.error);
        }
    }
}

// Each double is printed with the fewest digits that read back as the same value, never in
// exponent form. 0.1 + 0.2 needs seventeen significant digits, while 1e-7 and 1e21 are spelled out
// in full.
TEST(DecimalText, ShortestPlainDecimal)
{
    struct Case {
        double value;
        char const* text;
    };
    for (auto c : { Case { 48.8566, "48.8566" }, Case { -122.4, "-122.4" }, Case { 2, "2" }, Case { 0.1 + 0.2, "0.30000000000000004" }, Case { 1e-7, "0.0000001" }, Case { 1e21, "1000000000000000000000" } }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimal_text(c.value), c.text);
    }
}

// Type and range errors carry the command's argument prefix; the unknown id, reached only by a
// well-formed request, has none. A rating must fit an unsigned byte, so 300 and -1 fail on range
// and 4.5 on type.
TEST(WriteExifCommand, RefusesBadInputBeforeAnyWork)
{
    FakeApp app;
    auto const prefix = std::string("invalid args `input` for command `write_exif`: ");
    struct Case {
        char const* what;
        Json args;
        std::string expected;
    };
    Case const cases[] = {
        { "no input", Json::object(), "invalid args `input` for command `write_exif`: command write_exif missing required key input" },
        { "missing language", { { "input", { { "imageId", "x" } } } }, prefix + "missing field `language`" },
        { "missing image id", { { "input", { { "language", "en" } } } }, prefix + "missing field `imageId`" },
        { "rating 300", { { "input", { { "imageId", "x" }, { "language", "en" }, { "rating", 300 } } } }, prefix + "invalid value: integer `300`, expected u8" },
        { "rating -1", { { "input", { { "imageId", "x" }, { "language", "en" }, { "rating", -1 } } } }, prefix + "invalid value: integer `-1`, expected u8" },
        { "rating 4.5", { { "input", { { "imageId", "x" }, { "language", "en" }, { "rating", 4.5 } } } }, prefix + "invalid type: floating point `4.5`, expected u8" },
        { "keyword not text", { { "input", { { "imageId", "x" }, { "language", "en" }, { "keywords", { "a", 1 } } } } }, prefix + "invalid type: integer `1`, expected a string" },
        { "latitude as text", { { "input", { { "imageId", "x" }, { "language", "en" }, { "location", { { "latitude", "48" } } } } } }, prefix + "invalid type: string \"48\", expected f64" },
        { "unknown id", { { "input", { { "imageId", "x" }, { "language", "en" } } } }, "Unknown image id" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = app.call("write_exif", c.args);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
    }
}

// The first run fails, and its trimmed standard error becomes the error. Then a shell script
// stands in for ExifTool and writes the input's bytes plus " new" to the file after "-o". The
// photo's new bytes therefore show that write_metadata put that output in the photo's place. A
// "<photo>_original" already present is reported through backup_created.
TEST(WriteMetadata, WritesEachTargetAnewFromItsCheckedFileAndReportsLeftoverBackups)
{
    TempDir dir;
    FakeExifTool fake(dir / "tool");
    auto process = fake.process();
    auto input = parsed({ { "imageId", "x" }, { "language", "en" } });
    testing::write_text(dir / "a.jpg", "old a");

    fake.reply({ .standard_error = "Error: Not a valid JPEG - a.jpg\n", .status = 1 }, 1);
    auto failed = write_metadata(process, input, { dir / "a.jpg" });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Error: Not a valid JPEG - a.jpg");

    // The fake writes the file it is asked for ("-o <file>") from what it reads.
    FakeExifTool::Reply const copies { .standard_output = "    1 image files created",
        .shell = R"(previous=; for a; do [ "$previous" = -o ] && out=$a; previous=$a; done; { cat "$previous"; printf ' new'; } > "$out")" };
    fake.reply(copies);
    auto written = write_metadata(process, input, { dir / "a.jpg" });
    ASSERT_TRUE(written) << written.error();
    // No "a.jpg_original" exists yet, so no backup is reported.
    EXPECT_FALSE(written->backup_created);
    EXPECT_EQ(testing::read_bytes(dir / "a.jpg"), "old a new");
    auto const call = fake.calls()[1];
    ASSERT_GE(call.size(), 3u);
    // The call ends with "-o", the new file and the file to read.
    EXPECT_EQ(call.end()[-3], "-o");
    auto const& new_file = call.end()[-2];
    EXPECT_TRUE(new_file.starts_with("/proc/") && new_file.ends_with("/a.jpg_exiftool_tmp"))
        << "the new file goes into the folder the photo was found in, not to a name: " << new_file;
    EXPECT_TRUE(call.back().starts_with("/proc/")) << "ExifTool reads the checked file, not the name: " << call.back();
    // The photo's own path is never handed to ExifTool, only paths under "/proc".
    EXPECT_EQ(std::ranges::count(call, (dir / "a.jpg").native()), 0);

    // Only a.jpg has a leftover backup, yet the write of both targets reports one.
    testing::write_text(dir / "a.jpg_original", "");
    testing::write_text(dir / "b.jpg", "old b");
    EXPECT_TRUE(write_metadata(process, input, { dir / "b.jpg", dir / "a.jpg" })->backup_created);
    // The failed call, the single write and one call each for b.jpg and a.jpg make four.
    EXPECT_EQ(fake.calls().size(), 4u) << "one run per target";
    EXPECT_EQ(testing::read_bytes(dir / "b.jpg"), "old b new");
    // a.jpg is rewritten from its current bytes, so each write adds one more " new".
    EXPECT_EQ(testing::read_bytes(dir / "a.jpg"), "old a new new");
}

// ---- the round trip with the real ExifTool ---------------------------------------------------

// Every tag with its group ("IPTC:Keywords", "XMP-dc:Subject"), values unconverted.
Json read_back(std::filesystem::path const& path)
{
    // "-G1" puts each tag's group before its name and "-n" keeps values unconverted; the array
    // holds one object for the one file.
    auto text = testing::run_tool(testing::real_exiftool(), { "-json", "-G1", "-n", path.native() });
    return Json::parse(text).at(0);
}

// The DNG primary and its JPEG companion both receive every tag, replacing the JPEG's earlier
// keyword and rating, while the registered XMP sidecar keeps its bytes. No "_original" file is
// left beside either. The result reports no leftover backup, no cut, and the fields in
// alphabetical order.
TEST(WriteExifCommand, RoundTripIntoThePrimaryAndItsImageCompanionsNeverTheSidecar)
{
    TempDir dir;
    testing::make_jpeg(dir / "preview.jpg");
    testing::make_dng(dir / "IMG_7.DNG", testing::read_bytes(dir / "preview.jpg"));
    testing::make_jpeg(dir / "IMG_7.JPG", 64, 48);
    testing::tag_file(dir / "IMG_7.JPG", { "-IPTC:Keywords=old", "-XMP-xmp:Rating=1" });
    testing::make_sidecar(dir / "IMG_7.xmp", { "-XMP-xmp:Rating=3" });
    auto const sidecar_before = testing::read_bytes(dir / "IMG_7.xmp");

    FakeApp app;
    auto& store = app.states.local_files;
    auto id = *local_files::register_primary_path(store, std::filesystem::canonical(dir / "IMG_7.DNG"));
    // The JPEG and the XMP are both registered as companions, yet only the JPEG is written.
    ASSERT_TRUE(local_files::register_paired(store, id, { dir / "IMG_7.JPG", dir / "IMG_7.xmp" }));

    Strings const keywords { "海", "Страна", "ギリシャ", "café" };
    Json input = {
        { "imageId", id },
        { "language", "ja" },
        { "caption", " 港の朝 — harbour at dawn " },
        { "keywords", keywords },
        { "credit", "Ανδρέας" },
        { "headline", "Утро в порту" },
        { "copyrightNotice", "© 2026 Velmora" },
        { "rating", 4 },
        { "label", "red" },
        { "location", { { "name", "Pier 3" }, { "city", "Hamburg" }, { "region", "Hamburg" }, { "country", "Deutschland" }, { "latitude", 53.5461 }, { "longitude", 9.9661 } } },
    };
    auto result = app.call("write_exif", { { "input", input } });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json { { "ok", true }, { "backupCreated", false },
                           { "writtenFields", { "caption", "copyrightNotice", "credit", "headline", "keywords", "label", "language", "location", "rating" } },
                           { "truncated", Json::array() } }));

    for (auto const* name : { "IMG_7.DNG", "IMG_7.JPG" }) {
        SCOPED_TRACE(name);
        auto tags = read_back(dir / name);
        EXPECT_EQ(tags["IPTC:Caption-Abstract"], "港の朝 — harbour at dawn");
        EXPECT_EQ(tags["XMP-dc:Description"], "港の朝 — harbour at dawn");
        // The keyword arrays must match in order, with "old" gone.
        EXPECT_EQ(tags["IPTC:Keywords"], keywords) << "the earlier keyword list is replaced";
        EXPECT_EQ(tags["XMP-dc:Subject"], keywords);
        EXPECT_EQ(tags["IPTC:Credit"], "Ανδρέας");
        EXPECT_EQ(tags["XMP-photoshop:Credit"], "Ανδρέας");
        EXPECT_EQ(tags["IPTC:Headline"], "Утро в порту");
        EXPECT_EQ(tags["XMP-photoshop:Headline"], "Утро в порту");
        EXPECT_EQ(tags["IPTC:CopyrightNotice"], "© 2026 Velmora");
        EXPECT_EQ(tags["XMP-dc:Rights"], "© 2026 Velmora");
        EXPECT_EQ(tags["XMP-xmp:Rating"], 4);
        // The label sent as "red" reads back as "Red".
        EXPECT_EQ(tags["XMP-xmp:Label"], "Red");
        EXPECT_EQ(tags["XMP-dc:Language"], "ja");
        EXPECT_EQ(tags["IPTC:Sub-location"], "Pier 3");
        EXPECT_EQ(tags["IPTC:City"], "Hamburg");
        EXPECT_EQ(tags["IPTC:Province-State"], "Hamburg");
        EXPECT_EQ(tags["IPTC:Country-PrimaryLocationName"], "Deutschland");
        // EXIF stores GPS values as rationals, so they are compared within 1e-6.
        EXPECT_NEAR(tags["GPS:GPSLatitude"].get<double>(), 53.5461, 1e-6);
        EXPECT_NEAR(tags["GPS:GPSLongitude"].get<double>(), 9.9661, 1e-6);
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(name) + "_original")));
    }
    EXPECT_EQ(testing::read_bytes(dir / "IMG_7.xmp"), sidecar_before) << "the sidecar is never written";

    // The written metadata is what the library reads back.
    auto read = app.call("read_exif", { { "imageId", id } });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)["Keywords"], keywords);
    EXPECT_EQ((*read)["Headline"], "Утро в порту");
}

// The sign goes into the reference tag: N or E for zero and above, S or W below zero. read_exif
// returns the signed value again. The same photo is rewritten for each case.
TEST(WriteExifCommand, CoordinatesReadBackWithTheirHemisphere)
{
    struct Case {
        char const* where;
        double latitude;
        double longitude;
        char const* latitude_ref;
        char const* longitude_ref;
    };
    Case const cases[] = {
        { "north-east", 48.8566, 2.3522, "N", "E" },
        { "south-west", -33.8688, -74.006, "S", "W" },
        { "south-east", -33.8688, 151.2093, "S", "E" },
        { "north-west", 40.7128, -74.006, "N", "W" },
        { "zero", 0, 0, "N", "E" },
        { "near the north pole and the antimeridian", 89.999999, 179.999999, "N", "E" },
        { "the south pole and the antimeridian", -90, -180, "S", "W" },
    };
    TempDir dir;
    FakeApp app;
    auto const photo = dir / "a.jpg";
    testing::make_jpeg(photo);
    auto id = *local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(photo));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.where);
        auto result = app.call("write_exif", { { "input", { { "imageId", id }, { "language", "en" },
                                                            { "location", { { "latitude", c.latitude }, { "longitude", c.longitude } } } } } });
        ASSERT_TRUE(result) << result.error();
        auto tags = read_back(photo);
        EXPECT_EQ(tags["GPS:GPSLatitudeRef"], c.latitude_ref);
        EXPECT_EQ(tags["GPS:GPSLongitudeRef"], c.longitude_ref);
        auto read = app.call("read_exif", { { "imageId", id } });
        ASSERT_TRUE(read) << read.error();
        EXPECT_NEAR((*read)["GPSLatitude"].get<double>(), c.latitude, 1e-6);
        EXPECT_NEAR((*read)["GPSLongitude"].get<double>(), c.longitude, 1e-6);
    }
}

TEST(ReadExifCommand, CoordinatesWrittenByAnotherToolReadBackSigned)
{
    TempDir dir;
    auto const photo = dir / "a.jpg";
    testing::make_jpeg(photo);
    // As a camera stores them: the coordinates without a sign, the hemisphere beside them.
    testing::tag_file(photo, { "-GPS:GPSLatitude=33.8688", "-GPS:GPSLatitudeRef=S", "-GPS:GPSLongitude=74.006", "-GPS:GPSLongitudeRef=W" });
    FakeApp app;
    auto id = *local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(photo));
    auto read = app.call("read_exif", { { "imageId", id } });
    ASSERT_TRUE(read) << read.error();
    EXPECT_NEAR((*read)["GPSLatitude"].get<double>(), -33.8688, 1e-6);
    EXPECT_NEAR((*read)["GPSLongitude"].get<double>(), -74.006, 1e-6);
}

// Values far beyond a tag's limit arrive byte for byte in XMP, with line breaks, tabs, backslashes
// and a leading space kept. The IPTC copy is cut to its limit, and the cut appears in the command
// result with field, tag and byte limit.
TEST(WriteExifCommand, LongAndManyLinedValuesArriveWholeAndACutIsReported)
{
    // Sixteen bytes of text and line break come first, then 1,048,576 "x". All of it is ASCII, so
    // the IPTC copy is exactly the first 2,000 bytes.
    std::string const megabyte_caption = "Harbour at dawn\n" + std::string(1 << 20, 'x');
    struct Case {
        char const* shows;
        Json fields;
        Json read_back; // tag → value expected in the file
        Json truncated;
    };
    Case const cases[] = {
        { "a 1 MB caption with a line break", { { "caption", megabyte_caption } },
            { { "XMP-dc:Description", megabyte_caption }, { "IPTC:Caption-Abstract", megabyte_caption.substr(0, 2000) } },
            Json::array({ { { "field", "caption" }, { "tag", "IPTC:Caption-Abstract" }, { "maxBytes", 2000 } } }) },
        { "tabs, backslashes and line breaks", { { "headline", "Pier 3\\north\tside\nof the harbour" } },
            { { "XMP-photoshop:Headline", "Pier 3\\north\tside\nof the harbour" }, { "IPTC:Headline", "Pier 3\\north\tside\nof the harbour" } }, Json::array() },
        { "a language that starts with a space", { { "language", " en" } }, { { "XMP-dc:Language", " en" } }, Json::array() },
        { "a keyword of 65 bytes", { { "keywords", { std::string(65, 'k') } } },
            { { "XMP-dc:Subject", std::string(65, 'k') }, { "IPTC:Keywords", std::string(64, 'k') } },
            Json::array({ { { "field", "keywords" }, { "tag", "IPTC:Keywords" }, { "maxBytes", 64 } } }) },
    };
    TempDir dir;
    FakeApp app;
    auto& store = app.states.local_files;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.shows);
        auto const photo = dir / "a.jpg";
        testing::make_jpeg(photo);
        auto id = *local_files::register_primary_path(store, std::filesystem::canonical(photo));
        Json input = { { "imageId", id }, { "language", "en" } };
        input.update(c.fields);
        auto result = app.call("write_exif", { { "input", input } });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ((*result)["truncated"], c.truncated);
        auto tags = read_back(photo);
        for (auto const& [tag, value] : c.read_back.items())
            EXPECT_TRUE(tags[tag] == value) << tag << " reads back as " << tags[tag].dump().substr(0, 200);
    }
}

// The sidecar is the item's only companion, so the headline goes into the primary alone and the
// sidecar keeps its bytes. The "a.jpg_original" left beforehand makes the result report a backup.
TEST(WriteExifCommand, AnItemWhoseOnlyCompanionIsASidecarIsWrittenInItsPrimary)
{
    TempDir dir;
    testing::make_jpeg(dir / "a.jpg");
    testing::make_sidecar(dir / "a.xmp", { "-XMP-xmp:Rating=2" });
    auto const sidecar_before = testing::read_bytes(dir / "a.xmp");
    testing::write_text(dir / "a.jpg_original", "left by an earlier tool");

    FakeApp app;
    auto& store = app.states.local_files;
    auto id = *local_files::register_primary_path(store, std::filesystem::canonical(dir / "a.jpg"));
    ASSERT_TRUE(local_files::register_paired(store, id, { dir / "a.xmp" }));
    auto result = app.call("write_exif", { { "input", { { "imageId", id }, { "language", "en" }, { "headline", "Only here" } } } });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["backupCreated"], true);
    EXPECT_EQ(read_back(dir / "a.jpg")["IPTC:Headline"], "Only here");
    EXPECT_EQ(testing::read_bytes(dir / "a.xmp"), sidecar_before);
}

// The page can save a photo twice at once (a caption approved while its rating is saved). Each
// write waits for the one before it: every write succeeds, the file holds one of them whole, and
// nothing is left beside it. At once, both used to fail, one with ExifTool's text about a file
// in /proc.
TEST(WriteExifCommand, WritesOfOnePhotoAtOnceAllSucceedOneAfterAnother)
{
    TempDir dir;
    auto const photo = dir / "IMG_1.jpg";
    testing::make_jpeg(photo);
    FakeApp app;
    auto id = *local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(photo));
    // Each of four rounds dispatches three writes without waiting. Each write has its own caption
    // and a rating of writer + 1.
    int const writers = 3;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::optional<app::CommandResult>> replies(writers);
        for (int writer = 0; writer < writers; ++writer) {
            Json input = { { "imageId", id }, { "language", "en" }, { "caption", "Round " + std::to_string(round) + ", writer " + std::to_string(writer) },
                { "rating", writer + 1 } };
            // The callback stores the reply under its writer's number, so replies can be checked
            // whatever order they finish in.
            app.dispatcher.dispatch("write_exif", { { "input", input } }, [&replies, writer](app::CommandResult result) { replies[writer] = std::move(result); });
        }
        // The assertion holds only once all three writers have replied.
        ASSERT_TRUE(app.main_queue.drain_until([&] { return std::ranges::all_of(replies, [](auto const& reply) { return reply.has_value(); }); }));
        for (auto const& reply : replies)
            EXPECT_TRUE(*reply) << reply->error();
        auto tags = read_back(photo);
        auto const caption = tags["IPTC:Caption-Abstract"].get<std::string>();
        // Writers are numbered 0 to 2, so the caption's last character is the writer's digit:
        // "Round 1, writer 2" gives 2.
        auto const writer = caption.back() - '0';
        EXPECT_EQ(caption, "Round " + std::to_string(round) + ", writer " + std::to_string(writer));
        // Caption and rating from the same writer show the file holds one write whole, not parts
        // of two.
        EXPECT_EQ(tags["XMP-xmp:Rating"], writer + 1) << "the caption and the rating of one write";
        // No file at the temporary path exiftool_temporary_of gives for the photo may remain after
        // a round.
        EXPECT_FALSE(std::filesystem::exists(exiftool_temporary_of(photo)));
    }
}

// The registered file is not an image. The error names "notes.jpg", not the "/proc" path ExifTool
// was handed, and the file's bytes stay as they were.
TEST(WriteExifCommand, AFailureNamesThePhotoNotTheNameExifToolWasHanded)
{
    TempDir dir;
    testing::write_text(dir / "notes.jpg", "not a photo at all");
    FakeApp app;
    auto id = *local_files::register_primary_path(app.states.local_files, std::filesystem::canonical(dir / "notes.jpg"));
    auto written = app.call("write_exif", { { "input", { { "imageId", id }, { "language", "en" }, { "caption", "Harbour" } } } });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Error: Writing of this type of file is not supported - notes.jpg");
    EXPECT_EQ(testing::read_bytes(dir / "notes.jpg"), "not a photo at all");
}

} // namespace
} // namespace velmora::metadata
