#include "platform/platform.h"
#include "save_names.h"
#include "test_support.h"
#include "window_arguments.h"
#include "window_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace trallix {
namespace {

// The window speaks Polish whatever the session's language, by the
// catalogue's plural rule; its digits are grouped with a no-break space.
TEST(WindowTextsTest, CountsPointsThePolishWay)
{
    const testkit::PolishMessages polish;
    struct Case {
        std::uint64_t count;
        const char* line;
    };
    const Case cases[] = {
        {0, "0 punktów"},
        {1, "1 punkt"},
        {2, "2 punkty"},
        {4, "4 punkty"},
        {5, "5 punktów"},
        {11, "11 punktów"},
        {12, "12 punktów"},
        {14, "14 punktów"},
        {21, "21 punktów"},
        {22, "22 punkty"},
        {25, "25 punktów"},
        {101, "101 punktów"},
        {112, "112 punktów"},
        {1004, "1\u00A0004 punkty"},
        {1013, "1\u00A0013 punktów"},
        {16777215, "16\u00A0777\u00A0215 punktów"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SavedLine("a.gpx", c.count), std::string("Zapisano a.gpx: ") + c.line);
    }
}

TEST(WindowTextsTest, NamesTheFileWithoutItsFolder)
{
    const testkit::PolishMessages polish;
    const std::filesystem::path folder = platform::PathFromUtf8("Mapy z podróży");
    EXPECT_EQ(SavedLine(folder / platform::PathFromUtf8("Łódź.gpx"), 23),
              "Zapisano Łódź.gpx: 23 punkty");
    EXPECT_EQ(SavedLine(folder / "jeden.gpx", 1), "Zapisano jeden.gpx: 1 punkt");
    EXPECT_EQ(ChosenFileLine(folder / "poland.uam"), "Wybrany plik: poland.uam");
    EXPECT_EQ(ReplaceQuestion(folder / "wynik.gpx"),
              "wynik.gpx już istnieje.\nCzy chcesz go zastąpić?");
    EXPECT_EQ(NoticeDetail(folder / "x.uam", Describe(Reason(Reason::Code::NotUam))),
              "x.uam: to nie jest plik UAM");
    EXPECT_EQ(ProgressText(folder / "poland.uam"), "Konwersja pliku poland.uam…");
}

TEST(WindowTextsTest, LinkWritesTheSubjectsSpacesEncoded)
{
    EXPECT_EQ(MailtoLink(), "mailto:trallix@example.org?subject=Trallix%200.2%20Beta");
    EXPECT_EQ(WindowCaption(), "Trallix 0.2 Beta  (c) 2026 Trallix");
}

class SaveTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("trallix-save-target-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "wynik.gpx") << "an earlier file";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(SaveTargetTest, AsksOnlyWhenTheAddedEndingNamesAFileThatIsThere)
{
    struct Case {
        const char* given;
        const char* written;
        bool ask;
    };
    const Case cases[] = {
        {"wynik", "wynik.gpx", true},       // the dialog did not see wynik.gpx
        {"wynik.gpx", "wynik.gpx", false},  // the dialog asked already
        {"nowy", "nowy.gpx", false},
    };
    for (const Case& c : cases) {
        const SaveTarget target = ResolveSaveTarget(folder_ / c.given);
        EXPECT_EQ(target.path, folder_ / c.written) << c.given;
        EXPECT_EQ(target.askBeforeReplacing, c.ask) << c.given;
    }
}

TEST(LastSaveTest, OffersTheLastSaveOnlyForTheSameSource)
{
    LastSave last;
    const std::filesystem::path source = std::filesystem::absolute("trasy/punkty.uam");
    EXPECT_EQ(last.Offered(source), std::filesystem::absolute("trasy/punkty.gpx"));
    last.Remember(source, "inne/wynik.gpx");
    EXPECT_EQ(last.Offered(source), "inne/wynik.gpx");
    EXPECT_EQ(last.Offered(std::filesystem::absolute("trasy/drugi.UAM")),
              std::filesystem::absolute("trasy/drugi.gpx"));
}

TEST(WindowArgumentsTest, TakesOneFileHelpVersionOrRefuses)
{
    using Action = WindowArguments::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        const char* file;  // nullptr: none
        const char* says;  // the start of what is shown
    };
    const Case cases[] = {
        {{"trallix"}, Action::Open, nullptr, ""},
        {{"trallix", "Łódź.uam"}, Action::Open, "Łódź.uam", ""},
        {{"trallix", "--", "-x.uam"}, Action::Open, "-x.uam", ""},
        {{"trallix", "a.uam", "--help"}, Action::Help, nullptr, "usage: trallix [FILE.uam]"},
        {{"trallix", "/?"}, Action::Help, nullptr, "usage: trallix [FILE.uam]"},
        {{"trallix", "--version"}, Action::Version, nullptr, "Trallix 0.2 Beta\n"},
        {{"trallix", "--", "--version"}, Action::Open, "--version", ""},
        {{"trallix", "--bogus"}, Action::UsageError, nullptr, "trallix: unknown option --bogus\n"},
        {{"trallix", "a.uam", "b.uam"},
         Action::UsageError,
         nullptr,
         "trallix: one file at a time\n"},
    };
    for (const Case& c : cases) {
        const WindowArguments parsed = ParseWindowArguments(c.arguments);
        const std::string shown = c.arguments.back();
        EXPECT_EQ(parsed.action, c.action) << shown;
        EXPECT_EQ(parsed.file.value_or("(none)"), c.file != nullptr ? c.file : "(none)") << shown;
        EXPECT_TRUE(parsed.text.starts_with(c.says)) << parsed.text;
    }
}

}  // namespace
}  // namespace trallix
