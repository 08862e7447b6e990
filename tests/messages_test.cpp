// Reasons and warnings as each front end words them: the source's English
// under C, Polish from the catalogue as the window and a Polish session read
// them.
#include "app/messages.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "reason/reason.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace trallix {
namespace {

using Code = Reason::Code;

Reason With(Code code, std::array<std::uint64_t, 3> numbers,
            std::array<std::string, 2> texts = {}, std::uint64_t line = 0,
            std::uint64_t column = 0)
{
    Reason reason(code);
    reason.numbers = numbers;
    reason.texts = std::move(texts);
    reason.line = line;
    reason.column = column;
    return reason;
}

// One reason with its wording in both languages. The reason holds a code and values, not a
// finished sentence, which is why the same object can be described twice, once before and once
// after the switch to Polish.
struct Case {
    Reason reason;
    const char* english;
    const char* polish;
};

// %s stands for the system's own text of the case's error, in the language
// of the messages.
std::vector<Case> Cases()
{
    // With a path a reason names the file; without one the expected wording speaks of standard
    // output, as the paired cases of WouldReplaceInput and CannotWrite show.
    const std::filesystem::path out = platform::PathFromUtf8("wynik.gpx");
    return {
        {SystemFailure(Code::CannotOpen, ENOENT), "cannot open: %s", "nie można otworzyć: %s"},
        {SystemFailure(Code::CannotRead, EIO), "cannot read: %s", "nie można odczytać: %s"},
        {SystemFailure(Code::CannotKeepInput, ENOSPC),
         "cannot keep the input in a temporary file: %s",
         "nie można zachować danych wejściowych w pliku tymczasowym: %s"},
        {Reason(Code::ReadableOnce), "cannot read the data again: it can be read only once",
         "nie można ponownie odczytać danych: można je odczytać tylko raz"},
        {Reason(Code::NotUam), "not a UAM file", "to nie jest plik UAM"},
        {With(Code::EndsBeforeRecord, {3, 16777215, 0}), "file ends before record 3 of 16777215",
         "plik kończy się przed rekordem 3 z 16\u00A0777\u00A0215"},
        {With(Code::EndsInsideRecord, {8, 50, 0}), "file ends inside record 8 of 50",
         "plik kończy się w środku rekordu 8 z 50"},
        {With(Code::InputChanged, {10000, 9000, 0}),
         "the input changed while it was read: the first reading found 10000 waypoints and the "
         "second 9000",
         "dane wejściowe zmieniły się podczas odczytu: za pierwszym razem było w nich punktów: "
         "10\u00A0000, za drugim: 9\u00A0000"},
        {With(Code::TooManyWaypoints, {16777215, 0, 0}),
         "more than 16777215 waypoints, the most a UAM file holds",
         "więcej niż 16\u00A0777\u00A0215 punktów – tyle najwyżej mieści plik UAM"},
        {Reason(Code::NoWaypointInGrid),
         "no waypoint of the file lies inside the grid a UAM file can hold",
         "żaden punkt z pliku nie leży w obrębie siatki, którą obejmuje plik UAM"},
        {With(Code::XmlError, {0, 0, 0}, {"unclosed token", ""}, 1, 6),
         "line 1, column 6: unclosed token",
         "wiersz 1, kolumna 6: niepoprawny XML (niezamknięty znacznik)"},
        {With(Code::XmlError, {0, 0, 0}, {"not well-formed (invalid token)", ""}, 2, 10),
         "line 2, column 10: not well-formed (invalid token)",
         "wiersz 2, kolumna 10: niepoprawny XML (błędna budowa – niedozwolony znak)"},
        // A text the catalogue lacks, such as a newer expat's, stays as it came.
        {With(Code::XmlError, {0, 0, 0}, {"odd new xml bug", ""}, 3, 1),
         "line 3, column 1: odd new xml bug",
         "wiersz 3, kolumna 1: niepoprawny XML (odd new xml bug)"},
        {With(Code::DoctypeRefused, {0, 0, 0}, {}, 2, 1),
         "line 2, column 1: a document type declaration with an external or internal subset is "
         "not accepted; no DTD or entity is loaded",
         "wiersz 2, kolumna 1: deklaracja typu dokumentu z podzbiorem zewnętrznym lub "
         "wewnętrznym jest niedozwolona; żadne DTD ani encje nie są wczytywane"},
        {With(Code::NotGpx, {0, 0, 0}, {"kml", "http://www.opengis.net/kml/2.2"}, 1, 1),
         "line 1, column 1: not a GPX document: the root element is \"kml\" in "
         "\"http://www.opengis.net/kml/2.2\"",
         "wiersz 1, kolumna 1: to nie jest dokument GPX: element główny to „kml” w przestrzeni "
         "nazw „http://www.opengis.net/kml/2.2”"},
        {With(Code::NestedTooDeep, {1000, 0, 0}, {}, 4, 301),
         "line 4, column 301: elements nested more than 1000 levels deep",
         "wiersz 4, kolumna 301: zbyt głębokie zagnieżdżenie elementów (ponad 1\u00A0000 "
         "poziomów)"},
        {With(Code::MissingLongitude, {4, 0, 0}, {}, 9, 3),
         "line 9, column 3: waypoint 4: no lon attribute",
         "wiersz 9, kolumna 3: punkt 4: brak atrybutu lon"},
        {With(Code::LatitudeOutOfRange, {1, 0, 0}, {"95", ""}, 12345, 48),
         "line 12345, column 48: waypoint 1: lat \"95\" is outside -90 to 90",
         "wiersz 12\u00A0345, kolumna 48: punkt 1: lat „95” wykracza poza zakres od -90 do 90"},
        {With(Code::LongitudeNotNumber, {2, 0, 0}, {"1,5", ""}, 3, 7),
         "line 3, column 7: waypoint 2: lon \"1,5\" is not a decimal number",
         "wiersz 3, kolumna 7: punkt 2: lon „1,5” nie jest liczbą dziesiętną"},
        {Reason(Code::WouldReplaceInput, out), "output wynik.gpx would replace the input",
         "plik wynikowy wynik.gpx zastąpiłby plik wejściowy"},
        {Reason(Code::WouldReplaceInput), "standard output would replace the input",
         "standardowe wyjście zastąpiłoby plik wejściowy"},
        {Reason(Code::OutOfMemory), "out of memory", "brak pamięci"},
        {With(Code::OutOfMemory, {0, 0, 0}, {}, 3, 1), "line 3, column 1: out of memory",
         "wiersz 3, kolumna 1: brak pamięci"},
        {SystemFailure(Code::CannotWrite, ENOSPC, out), "cannot write wynik.gpx: %s",
         "nie można zapisać pliku wynik.gpx: %s"},
        {SystemFailure(Code::CannotWrite, ENOSPC), "cannot write standard output: %s",
         "nie można pisać na standardowe wyjście: %s"},
        {SystemFailure(Code::NotFlushed, EIO, out),
         "wynik.gpx is saved, but the replacement cannot be flushed to disk, so a power cut may "
         "bring back the earlier file: %s",
         "plik wynik.gpx zapisano, ale nie można utrwalić go na dysku, więc po zaniku zasilania "
         "może wrócić jego poprzednia wersja: %s"},
        {With(Code::BytesAfterRecords, {362, 2, 0}),
         "362 bytes after the 2 records that the header counts are ignored",
         "pominięto 362 bajty za rekordami policzonymi w nagłówku (rekordów: 2)"},
        {With(Code::WaypointOutsideGrid, {2, 0, 0}, {"-33.500000", "151.250000"}),
         "waypoint 2 (lat -33.500000, lon 151.250000) lies outside the grid a UAM file can hold "
         "and is skipped",
         "punkt 2 (lat -33.500000, lon 151.250000) leży poza siatką, którą obejmuje plik UAM, "
         "więc został pominięty"},
        {With(Code::PointsSkipped, {1, 0, 3}),
         "1 waypoint outside the grid and 3 track points skipped: a UAM file holds only "
         "waypoints within its grid",
         "1 punkt poza siatką i 3 punkty śladów pominięto: plik UAM mieści tylko punkty w obrębie "
         "swojej siatki"},
        {With(Code::PointsSkipped, {0, 0, 5}),
         "5 track points skipped: a UAM file holds only waypoints within its grid",
         "5 punktów śladów pominięto: plik UAM mieści tylko punkty w obrębie swojej siatki"},
        {With(Code::PointsSkipped, {2, 1, 22}),
         "2 waypoints outside the grid, 1 route point and 22 track points skipped: a UAM file "
         "holds only waypoints within its grid",
         "2 punkty poza siatką, 1 punkt trasy i 22 punkty śladów pominięto: plik UAM mieści "
         "tylko punkty w obrębie swojej siatki"},
        {With(Code::OnlyRoutesOrTracks, {1, 0, 0}),
         "no waypoint, only 1 route point: --routes takes it as a waypoint",
         "brak punktów nawigacyjnych, jest tylko 1 punkt trasy: --routes przyjmie go jako punkt"},
        {With(Code::OnlyRoutesOrTracks, {0, 5, 0}),
         "no waypoint, only 5 track points: --tracks takes them as waypoints",
         "brak punktów nawigacyjnych, jest tylko 5 punktów śladów: --tracks przyjmie je jako "
         "punkty"},
        {With(Code::OnlyRoutesOrTracks, {2, 22, 0}),
         "no waypoint, only 2 route points and 22 track points: --routes and --tracks take them "
         "as waypoints",
         "brak punktów nawigacyjnych, są tylko 2 punkty tras i 22 punkty śladów: --routes "
         "i --tracks przyjmą je jako punkty"},
        {With(Code::TextsChanged, {3, 1, 0}),
         "3 characters that Windows-1250 lacks replaced, 1 text cut at the end of its field",
         "zastąpiono 3 znaki, których brak w Windows-1250, skrócono 1 tekst do długości pola"},
    };
}

// The lower-case words of five letters or more: English has no names among
// them, and Polish none alike.
std::set<std::string> Words(const std::string& text)
{
    // Splits at anything but an ASCII letter, so the bytes of a Polish letter end a word as well:
    // "można" yields the pieces "mo" and "na", both too short to keep. A word with a capital is
    // dropped whole, which leaves out names such as Windows. "cannot open: %s" yields just
    // "cannot".
    std::set<std::string> words;
    std::string word;
    bool lower = true;
    // Words are stored when a non-letter follows them; the added space does that for a word at the
    // very end of the text.
    for (const char c : text + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            // Among ASCII letters the capitals sort below 'a', so one capital anywhere clears the
            // flag until the next word starts.
            lower = lower && c >= 'a';
            word += c;
            continue;
        }
        if (lower && word.size() >= 5) {
            words.insert(word);
        }
        word.clear();
        lower = true;
    }
    return words;
}

// Puts the system's error text where the first %s stands and returns a text without %s unchanged.
// ErrorMessage is called at the moment of comparison, so its text follows the language in force
// then; the Polish expectation must therefore be built after the switch, not in advance.
std::string Expected(const char* text, const Reason& reason)
{
    const std::string message(text);
    const auto at = message.find("%s");
    return at == std::string::npos
               ? message
               : message.substr(0, at) + platform::ErrorMessage(reason.systemError) +
                     message.substr(at + 2);
}

TEST(MessagesTest, ReasonsReadInEnglishUnderCAndInPolishFromTheCatalogue)
{
    // Built once and used for both passes, so the Polish sentences come from the very reasons that
    // were just checked in English.
    const std::vector<Case> cases = Cases();
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(c.reason), Expected(c.english, c.reason));
    }
    // Has to come after the English loop, since Describe and Expected are to answer in Polish from
    // here on. It is a named local and so lasts to the end of the test; an unnamed temporary would
    // be gone before the loop below.
    const testkit::PolishMessages polish;
    for (const Case& c : cases) {
        const std::string polished = Describe(c.reason);
        EXPECT_EQ(polished, Expected(c.polish, c.reason));
        // Not a word of the English left, bar what the file or its name
        // said, the one word the languages share and the options named;
        // expat's words are translated too.
        const bool fromFile = c.reason.code != Code::XmlError;
        // Collects the words that may rightly appear in both languages. For NotGpx that is
        // "opengis" from the namespace, for a file reason "wynik" from its name. The spaces
        // between the parts keep neighbouring texts from running together into one word. An
        // XmlError's texts come from the parser and not from the file, so they are left out, and
        // "unclosed" surviving in the Polish sentence would fail.
        std::set<std::string> said =
            Words((fromFile ? c.reason.texts[0] + " " + c.reason.texts[1] + " " : std::string()) +
                  platform::PathToUtf8(c.reason.file));
        said.insert("element");
        said.insert("routes");
        said.insert("tracks");
        // The words come from the template with its %s, so the system's error text is never among
        // those looked for. The parser text without a translation, "odd new xml bug", passes
        // because its words are shorter than the five letters that Words requires.
        for (const std::string& word : Words(c.english)) {
            if (!said.contains(word)) {
                EXPECT_FALSE(Words(polished).contains(word)) << word << " in " << polished;
            }
        }
    }
}

// Plural forms by the catalogue's rule: Polish has three (1; 2-4, 22-24, ...;
// the rest), English two.
TEST(MessagesTest, CountsTakeTheLanguagesPluralForms)
{
    // The Polish prefixes end in a comma so that the form is matched whole: "1 znak" alone would
    // also accept "1 znaki" or "1 znaków". 22 and 25 are there because Polish looks at the last
    // digit too: 22 takes the form of 2, while 25 takes that of 5.
    struct PluralCase {
        std::uint64_t count;
        const char* english;
        const char* polish;
    };
    const PluralCase cases[] = {
        {1, "1 character", "1 znak,"},      {2, "2 characters", "2 znaki,"},
        {5, "5 characters", "5 znaków,"},   {22, "22 characters", "22 znaki,"},
        {25, "25 characters", "25 znaków,"},
    };
    // Describes the reason afresh on each call, so the same lambda gives English in the first loop
    // and Polish in the second. The count of cut texts stays 0, as only the start of the sentence
    // is compared.
    const auto replaced = [](std::uint64_t count) {
        return Describe(With(Code::TextsChanged, {count, 0, 0}));
    };
    for (const PluralCase& c : cases) {
        EXPECT_TRUE(replaced(c.count).starts_with(c.english)) << replaced(c.count);
    }
    const testkit::PolishMessages polish;
    for (const PluralCase& c : cases) {
        EXPECT_TRUE(replaced(c.count).starts_with(std::string("zastąpiono ") + c.polish))
            << replaced(c.count);
    }
}

TEST(MessagesTest, NumbersAreGroupedOnlyWhereTheLanguageGroupsThem)
{
    // Relies on no grouping being set when the test starts; a test that turns it on has to turn it
    // off again.
    EXPECT_EQ(Number(16777215), "16777215");
    // The second argument lists group sizes as character codes, counted from the right, with the
    // last size repeating: "\3" splits 16777215 into 16, 777 and 215. 999 and 1000 are the two
    // sides of the first separator.
    SetDigitGrouping(",", "\3");
    EXPECT_EQ(Number(999), "999");
    EXPECT_EQ(Number(1000), "1,000");
    EXPECT_EQ(Number(16777215), "16,777,215");
    // India's lakh and crore: three, then twos.
    SetDigitGrouping(",", "\3\2");
    // The first group from the right takes three digits, 789, and the repeating two then gives 56,
    // 34 and 12.
    EXPECT_EQ(Number(123456789), "12,34,56,789");
    // The grouping outlives the call, so it is reset here; otherwise tests running later in the
    // same process would get separators in their numbers.
    SetDigitGrouping("", "");
    EXPECT_EQ(Number(0), "0");
}

// Every program of a build tree, however deep in it, reads the catalogues
// built there; a folder "locale" that no build made is never taken.
TEST(MessagesTest, ProgramsFindTheirBuildTreesCatalogueWhereverTheySit)
{
    // The tree holds directories and marker files but none of the programs, and not even the
    // ui/win32 folder, so the lookup has to work from the program's path alone.
    const testkit::TempDir tree;
    std::filesystem::create_directories(tree / "build" / "locale");
    std::filesystem::create_directories(tree / "build" / "ui" / "qt");
    // An empty CMakeCache.txt is enough to mark a build tree: its presence counts, not its
    // contents.
    testkit::WriteFile(tree / "build" / "CMakeCache.txt", "");
    for (const std::filesystem::path& program :
         {tree / "build" / "uam2gpx", tree / "build" / "ui" / "qt" / "trallix",
          tree / "build" / "ui" / "win32" / "trallix.exe"}) {
        EXPECT_EQ(platform::BuildTreeLocaleDirectory(program), tree / "build" / "locale")
            << program;
    }

    // Folders named "locale" now lie both beside the program and one level up, yet no
    // CMakeCache.txt marks either place, so the result must be empty.
    std::filesystem::create_directories(tree / "usr" / "locale");
    std::filesystem::create_directories(tree / "usr" / "bin" / "locale");
    EXPECT_EQ(platform::BuildTreeLocaleDirectory(tree / "usr" / "bin" / "trallix"), std::nullopt);
    // A build tree without catalogues has none, whatever encloses it.
    std::filesystem::create_directories(tree / "build" / "nested" / "bin");
    // The nearest marker ends the search. The outer build tree does have a locale folder, but the
    // nested one has its own cache file and no catalogues, so going on upwards would hand the
    // program the catalogues of a different build.
    testkit::WriteFile(tree / "build" / "nested" / "CMakeCache.txt", "");
    EXPECT_EQ(platform::BuildTreeLocaleDirectory(tree / "build" / "nested" / "bin" / "uam2gpx"),
              std::nullopt);
}

}  // namespace
}  // namespace trallix
