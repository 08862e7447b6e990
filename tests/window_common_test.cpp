/*
 * Checks the window's logic without opening one: the Polish lines it shows, the names it offers or
 * asks about, its command line, and the controller that ties choosing, dropping, converting and
 * cancelling together. FakeToolkit plays the window: a test fills its picks and answers
 * beforehand, and the controller's calls leave their record in its other fields. A run posts its
 * UI work to the fake's queue, where it waits until the test pumps it. So a test scripts the
 * toolkit, builds the controller, chooses or drops a file, pumps until Running() is false, then
 * reads the record and the files on disk. Some tests stop between the post and the pump, to act
 * while a run waits.
 */
#include "io/conversion_error.h"
#include "listing.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "run/gpx_to_uam.h"
#include "save_names.h"
#include "source_check.h"
#include "test_support.h"
#include "uam/uam_writer.h"
#include "window_arguments.h"
#include "window_controller.h"
#include "window_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace trallix {
namespace {

// The window speaks Polish whatever the session's language, by the
// catalogue's plural rule; its digits are grouped with a no-break space.
TEST(WindowTextsTest, CountsPointsThePolishWay)
{
    // The expected lines are Polish, so this object has to live as long as the test calls the text
    // functions.
    const testkit::PolishMessages polish;
    struct Case {
        std::uint64_t count;
        const char* line;
    };
    // The singular is for 1 alone, so 21 takes "punktów". A last digit of 2 to 4 takes "punkty",
    // as 22 and 1004 do, unless the last two digits are 12 to 14, as in 112 and 1013. What is left
    // takes "punktów".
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
        // The file name stays the same in each row, so a failure here points at the count, its
        // plural or its grouping.
        EXPECT_EQ(SavedLine("a.gpx", c.count), std::string("Zapisano a.gpx: ") + c.line);
    }
}

TEST(WindowTextsTest, NamesTheFileWithoutItsFolder)
{
    const testkit::PolishMessages polish;
    // Goes through PathFromUtf8 because a path built straight from a narrow string is read in the
    // system's code page on Windows, which would spoil the Polish letters. The folder is never
    // created here: the texts need the path alone.
    const std::filesystem::path folder = platform::PathFromUtf8("Mapy z podróży");
    EXPECT_EQ(SavedLine(folder / platform::PathFromUtf8("Łódź.gpx"), 23),
              "Zapisano Łódź.gpx: 23 punkty");
    EXPECT_EQ(SavedLine(folder / "jeden.gpx", 1), "Zapisano jeden.gpx: 1 punkt");
    EXPECT_EQ(ChosenFileLine(folder / "poland.uam", 23), "Wybrany plik: poland.uam (23 punkty)");
    EXPECT_EQ(ChosenFileLine(folder / "poland.uam", 1), "Wybrany plik: poland.uam (1 punkt)");
    EXPECT_EQ(ChosenFileLine(folder / "poland.uam", 5), "Wybrany plik: poland.uam (5 punktów)");
    EXPECT_EQ(CancelledLine(), "Anulowano: nic nie zapisano.");
    // The question names the file without its folder as well, and breaks the line before the
    // question proper.
    EXPECT_EQ(ReplaceQuestion(folder / "wynik.gpx"),
              "wynik.gpx już istnieje.\nCzy chcesz go zastąpić?");
    // The detail of a notice is the file's name, a colon and the described reason, the form the
    // controller's notices are compared with further down.
    EXPECT_EQ(NoticeDetail(folder / "x.uam", Describe(Reason(Reason::Code::NotUam))),
              "x.uam: to nie jest plik UAM");
    EXPECT_EQ(ProgressText(folder / "poland.uam"), "Konwersja pliku poland.uam…");
}

TEST(WindowTextsTest, LinkWritesTheSubjectsSpacesEncoded)
{
    // TRALLIX_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time. The spaces on both sides of it are written as %20, because a mailto link may not hold
    // bare spaces.
    EXPECT_EQ(MailtoLink(),
              "mailto:trallix@example.org?subject=Trallix%20" TRALLIX_VERSION "%20Beta");
    EXPECT_EQ(WindowCaption(), "Trallix " TRALLIX_VERSION " Beta  (c) 2026 Trallix");
}

// Gives each test a folder that holds just wynik.gpx, so that a name can be resolved both to a
// file that is there and to one that is not.
class SaveTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("trallix-save-target-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        // Passes quietly when the folder is there already, where create_directory's parent-less
        // form would need the temporary folder's path to be complete.
        std::filesystem::create_directories(folder_);
        // The stream is a temporary, so it is closed, and the file complete on disk, by the end of
        // this statement.
        std::ofstream(folder_ / "wynik.gpx") << "an earlier file";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(SaveTargetTest, AsksOnlyWhenTheAddedEndingNamesAFileThatIsThere)
{
    // The name as the dialog gave it, the name that will be written, and whether the window itself
    // must ask first.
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
        // For "wynik" the path becomes wynik.gpx, which exists, so the window has to ask.
        // "wynik.gpx" comes back unchanged and needs no second question. "nowy" becomes nowy.gpx,
        // which nobody would lose.
        const SaveTarget target = ResolveSaveTarget(folder_ / c.given);
        EXPECT_EQ(target.path, folder_ / c.written) << c.given;
        EXPECT_EQ(target.askBeforeReplacing, c.ask) << c.given;
    }
}

TEST(LastSaveTest, OffersTheLastSaveOnlyForTheSameSource)
{
    LastSave last;
    // Both the sources and the expected offers are made absolute, so the comparison does not hang
    // on how a relative path would be completed.
    const std::filesystem::path source = std::filesystem::absolute("trasy/punkty.uam");
    // With nothing remembered, the offer is the source's own path with its ending changed to .gpx.
    EXPECT_EQ(last.Offered(source, false), std::filesystem::absolute("trasy/punkty.gpx"));
    last.Remember(source, "inne/wynik.gpx");
    // The remembered path comes back just as it was given, still relative.
    EXPECT_EQ(last.Offered(source, false), "inne/wynik.gpx");
    // Another source ignores the remembered save and gets its own name. Its ending is in capitals,
    // and .UAM is replaced like .uam rather than kept in front of .gpx.
    EXPECT_EQ(last.Offered(std::filesystem::absolute("trasy/drugi.UAM"), false),
              std::filesystem::absolute("trasy/drugi.gpx"));
}

TEST(WindowArgumentsTest, TakesOneFileHelpVersionOrRefuses)
{
    using Action = WindowArguments::Action;
    struct Case {
        // The program's name comes first, as in argv, so a row with one element means that nothing
        // was given.
        std::vector<std::string> arguments;
        Action action;
        const char* file;  // nullptr: none
        const char* says;  // the start of what is shown
    };
    // "--" ends the options: "--version" after it is a file to open, and so is "-x.uam". Help wins
    // over a file named before it, and two files are refused rather than one of them being picked.
    const Case cases[] = {
        {{"trallix"}, Action::Open, nullptr, ""},
        {{"trallix", "Łódź.uam"}, Action::Open, "Łódź.uam", ""},
        {{"trallix", "--", "-x.uam"}, Action::Open, "-x.uam", ""},
        {{"trallix", "a.uam", "--help"}, Action::Help, nullptr, "usage: trallix [FILE.uam]"},
        {{"trallix", "/?"}, Action::Help, nullptr, "usage: trallix [FILE.uam]"},
        {{"trallix", "--version"}, Action::Version, nullptr, "Trallix " TRALLIX_VERSION " Beta\n"},
        {{"trallix", "--", "--version"}, Action::Open, "--version", ""},
        {{"trallix", "--bogus"}, Action::UsageError, nullptr, "trallix: unknown option --bogus\n"},
        {{"trallix", "a.uam", "b.uam"},
         Action::UsageError,
         nullptr,
         "trallix: one file at a time\n"},
    };
    for (const Case& c : cases) {
        const WindowArguments parsed = ParseWindowArguments(c.arguments);
        // The last argument labels a failure; it is there in each row, since the program's name at
        // least is given.
        const std::string shown = c.arguments.back();
        EXPECT_EQ(parsed.action, c.action) << shown;
        // A missing file is turned into "(none)" on both sides, so a file where none is expected
        // fails the comparison just as a wrong name does.
        EXPECT_EQ(parsed.file.value_or("(none)"), c.file != nullptr ? c.file : "(none)") << shown;
        // An empty prefix fits whatever text there is, so the rows that open a file leave the text
        // unchecked.
        EXPECT_TRUE(parsed.text.starts_with(c.says)) << parsed.text;
    }
}

using testkit::ReadFile;
using testkit::WriteFile;

// A window without a toolkit: it answers as its user is told to, writes down
// what it was asked and shown, and runs the UI thread's queue when the test
// pumps it, on the test's own thread.
class FakeToolkit : public WindowToolkit {
public:
    // Taken from the front, one for each dialog. An empty deque counts as a cancelled dialog too,
    // so a test that sets no picks cancels its run at the save dialog.
    std::deque<std::optional<std::filesystem::path>> picks;  // nothing: the dialog cancelled
    // Taken from the front, one for each question. With none left the answer is no, so an
    // unforeseen question never leads to a file being replaced.
    std::deque<bool> answers;
    // Whether the save dialog claims to ask about an existing file by itself. The controller must
    // ask in its place when it does not.
    bool dialogAsks = false;
    bool linkOpens = true;
    // Wide enough by default that the lines in these tests are not shortened unless a test narrows
    // it.
    int lineWidth = 1000;  // in characters, as TextWidth measures
    // Called from within ShowProgress, on the thread that pumps, so a test can cancel at the very
    // moment progress appears.
    std::function<void()> onProgress;

    // The path each dialog started from. PickFile adds to this list and to `dialogs` together, so
    // the same index in both means the same dialog.
    std::vector<std::filesystem::path> offered;
    std::vector<FilePick> dialogs;
    // A text that repeats the one before it is left out, so this lists the changes of text, while
    // progressShown counts the calls.
    std::vector<std::string> progressTexts;
    std::vector<std::string> questions;
    std::vector<std::string> notices;
    // The four line fields hold the latest text alone, as a label would; the lists above and below
    // keep a history.
    std::string chosenLine;
    std::string savedLine;
    std::string chosenTooltip;
    std::string savedTooltip;
    std::vector<std::string> links;
    bool convertEnabled = false;
    int progressShown = 0;
    bool progressVisible = false;
    bool closed = false;
    // Atomic, because a call that breaks the rule would set it from another thread while the
    // test's thread may be reading it.
    std::atomic<bool> offUiThread = false;

    void ShowNotice(const std::string& text, const std::string& detail) override
    {
        OnUi();
        // Text and detail become one string with a line break between them, which is why the
        // expected notices hold "\n" after their first sentence.
        notices.push_back(text + "\n" + detail);
    }
    bool AskQuestion(const std::string& question) override
    {
        OnUi();
        questions.push_back(question);
        // The emptiness check comes first, since front() on an empty deque is undefined.
        const bool answer = !answers.empty() && answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return answer;
    }
    // Records the kind and the starting path before it looks at the picks, so a dialog that ends
    // cancelled is still counted.
    std::optional<std::filesystem::path> PickFile(FilePick kind,
                                                  const std::filesystem::path& given) override
    {
        OnUi();
        dialogs.push_back(kind);
        offered.push_back(given);
        if (picks.empty()) {
            return std::nullopt;
        }
        // Copied out before pop_front(), which destroys the element that front() refers to.
        auto pick = picks.front();
        picks.pop_front();
        return pick;
    }
    bool SaveDialogAsksBeforeReplacing() const override { return dialogAsks; }
    void SetLine(WindowLine line, const std::string& text, const std::string& tooltip) override
    {
        OnUi();
        (line == WindowLine::Chosen ? chosenLine : savedLine) = text;
        (line == WindowLine::Chosen ? chosenTooltip : savedTooltip) = tooltip;
    }
    // Both measures count characters, so a test can work out by hand where a name has to be cut.
    int LineWidth(WindowLine /*line*/) const override { return lineWidth; }
    int TextWidth(WindowLine /*line*/, const std::string& text) const override
    {
        return Characters(text);
    }
    bool OpenLink(const std::string& link) override
    {
        OnUi();
        links.push_back(link);
        return linkOpens;
    }
    // Counts UTF-8 characters rather than bytes: a byte of the form 10xxxxxx continues a character
    // and adds nothing. "Łódź" is 7 bytes, of which three are continuations, so it counts as 4.
    static int Characters(const std::string& text)
    {
        int count = 0;
        for (const char c : text) {
            count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
        }
        return count;
    }
    void EnableConvert(bool enabled) override
    {
        OnUi();
        convertEnabled = enabled;
    }
    void ShowProgress(const std::string& text, std::uint64_t done, std::uint64_t total) override
    {
        OnUi();
        // Checked at each report, whatever the test is about: a run may not claim more done than
        // there is to do.
        EXPECT_LE(done, total);
        // back() is read only after the list is known not to be empty.
        if (progressTexts.empty() || progressTexts.back() != text) {
            progressTexts.push_back(text);
        }
        ++progressShown;
        progressVisible = true;
        // Called last, so that the hook finds the text and the counts of this report already
        // recorded.
        if (onProgress) {
            onProgress();
        }
    }
    void HideProgress() override
    {
        OnUi();
        progressVisible = false;
    }
    void CloseWindow() override
    {
        OnUi();
        closed = true;
    }
    // The one way from a run's thread to the UI thread. It therefore takes the lock and, unlike
    // the calls that touch the window, does not check which thread it is on.
    void PostToUi(std::function<void()> task) override
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        // Signalled after the lock is given up, so a woken waiter does not run straight into a
        // held mutex.
        posted_.notify_all();
    }

    // The UI thread's event loop, until `done` holds; false after 30 s.
    bool PumpUntil(const std::function<bool()>& done)
    {
        // One deadline for the whole pump, set once: many short tasks do not each start a new 30
        // seconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The condition is looked at before the first wait and then after each task. It must
        // therefore be true already or be made true by a posted task; a change made elsewhere
        // without a post would go unnoticed until the time is up.
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_until(lock, end, [&] { return !queue_.empty(); })) {
                return false;
            }
            // Moved out and removed while the lock is held, so the task belongs to this loop
            // before another thread can add to the queue.
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            // The task runs without the lock: it may post again, and PostToUi locking this same
            // mutex on the same thread would deadlock.
            lock.unlock();
            task();
        }
        return true;
    }
    // Runs what the queue holds now.
    void RunPosted()
    {
        // The queue is looked at afresh on each round, so a task posted by a running one is run
        // too. It returns as soon as the queue is empty and waits for nothing.
        for (;;) {
            std::unique_lock lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            std::function<void()> task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
        }
    }
    // Waits until something is posted, without running it.
    bool WaitForPost()
    {
        // Returns at once if something is queued already. As the task stays in the queue, the run
        // behind it is held there while the test does something else.
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
    }

private:
    // Notes a call from the wrong thread instead of failing on the spot; the flag stays set, so
    // one such call is enough for the check at the end of the test.
    void OnUi()
    {
        if (std::this_thread::get_id() != ui_) {
            offUiThread = true;
        }
    }

    // The thread that builds the toolkit counts as the UI thread, so a test has to build and pump
    // it on the same one.
    std::thread::id ui_ = std::this_thread::get_id();
    // Guards queue_ alone. The records above have no lock, which holds as long as they are touched
    // on the UI thread, the very thing OnUi() watches.
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

// Gives each test a fresh folder with a UAM file of two waypoints in it, and a toolkit to drive.
// Controllers are locals of the test bodies, so they are gone before window_ and dir_ are
// destroyed.
class WindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two records, the source of "2 punkty" and of the counts of 2, 4 and 6 in the tests
        // below.
        WriteFile(uam_, MakeUamFile({{"Wawel", "Zamek", "Zamek", 500000, 500000},
                                     {" #1 ", "Rynek", "Zamek", 243390, 500000}}));
    }
    // Runs after each test of this fixture, but sees window_ alone; a test with a toolkit of its
    // own has to check that one's flag itself.
    void TearDown() override { EXPECT_FALSE(window_.offUiThread); }

    // For a run that is expected to start: Convert() must have it running before a posted task is
    // handled, it must end by pumping, and no progress may stay on the window.
    void RunToItsEnd(WindowController& controller)
    {
        controller.Convert();
        EXPECT_TRUE(controller.Running());
        EXPECT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
        EXPECT_FALSE(window_.progressVisible);
    }

    const testkit::PolishMessages polish_;
    // dir_ has to be declared before uam_, since members are initialised in that order and uam_'s
    // path is built from it.
    testkit::TempDir dir_;
    std::filesystem::path uam_ = dir_ / "punkty.uam";
    FakeToolkit window_;
};

TEST_F(WindowControllerTest, ConvertsThroughTheSaveDialogAndOffersTheLastSaveNext)
{
    WindowController controller(window_);
    // Nothing is chosen yet, so there is nothing to convert.
    EXPECT_FALSE(window_.convertEnabled);
    controller.Choose(uam_);
    EXPECT_EQ(window_.chosenLine, "Wybrany plik: punkty.uam (2 punkty)");
    EXPECT_TRUE(window_.convertEnabled);

    // One pick, without an ending. The file written below is wynik.gpx, so the controller has to
    // add it.
    window_.picks = {dir_ / "wynik"};
    RunToItsEnd(controller);
    // What the dialog started from: the input's folder and name with the new ending.
    EXPECT_EQ(window_.offered, std::vector<std::filesystem::path>{dir_ / "punkty.gpx"});
    EXPECT_TRUE(ReadFile(dir_ / "wynik.gpx").starts_with("<?xml"));
    EXPECT_EQ(window_.savedLine, "Zapisano wynik.gpx: 2 punkty");
    EXPECT_EQ(window_.progressShown, 0);  // a quick run shows no progress
    EXPECT_TRUE(window_.notices.empty());

    // The next run offers the name saved; cancelling it says so.
    RunToItsEnd(controller);
    // An ASSERT, as the next line reads the second element. The one pick was used up by the first
    // run, so this dialog counted as cancelled.
    ASSERT_EQ(window_.offered.size(), 2U);
    EXPECT_EQ(window_.offered[1], dir_ / "wynik.gpx");
    EXPECT_EQ(window_.savedLine, "Anulowano: nic nie zapisano.");
    EXPECT_TRUE(window_.convertEnabled);
}

TEST_F(WindowControllerTest, AsksBeforeReplacingWhatTheDialogDidNot)
{
    struct Case {
        bool dialogAsks;
        const char* typed;
        bool answer;
        bool asked;
        bool replaced;
    };
    // Typing "wynik" makes the window ask whichever kind of dialog it is, as no dialog saw the
    // name wynik.gpx. With "wynik.gpx" typed, the question is left out just where the dialog asks
    // by itself, and the file is then replaced at once.
    const Case cases[] = {
        {false, "wynik.gpx", false, true, false}, {false, "wynik", false, true, false},
        {true, "wynik", false, true, false},      {true, "wynik.gpx", false, false, true},
        {false, "wynik", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.dialogAsks ? ", the dialog asks" : ""));
        // Written anew for each row, because some rows replace it.
        WriteFile(dir_ / "wynik.gpx", "an earlier file");
        FakeToolkit window;
        window.dialogAsks = c.dialogAsks;
        // One pick only: after a "no" the second dialog finds none, counts as cancelled and so
        // ends the run. Without that end the pump would not finish.
        window.picks = {dir_ / c.typed};
        window.answers = {c.answer};
        WindowController controller(window);
        controller.Choose(uam_);
        controller.Convert();
        ASSERT_TRUE(window.PumpUntil([&] { return !controller.Running(); }));

        EXPECT_EQ(window.questions.size(), c.asked ? 1U : 0U);
        if (c.asked) {
            // The question names the file with its ending, the one that would be lost, even where
            // the ending was not typed.
            EXPECT_EQ(window.questions[0], ReplaceQuestion(dir_ / "wynik.gpx"));
        }
        // "Nie" leads back to the dialog, offering the name typed.
        if (c.asked && !c.answer) {
            ASSERT_EQ(window.offered.size(), 2U);
            EXPECT_EQ(window.offered[1], dir_ / c.typed);
        }
        // Both sides are booleans: the earlier text must still be there exactly when the row does
        // not expect a replacement.
        EXPECT_EQ(ReadFile(dir_ / "wynik.gpx") == "an earlier file", !c.replaced);
        // The source and wynik.gpx and nothing else: whether the run replaced the file or gave up,
        // it leaves no working file behind.
        EXPECT_EQ(dir_.Names().size(), 2U);
    }
}

TEST_F(WindowControllerTest, ChoosingChecksTheFileAtOnce)
{
    WriteFile(dir_ / "notatki.uam", "notes, not waypoints\n");
    WriteFile(dir_ / "pusty.uam", "");
    // A folder whose name ends like a file's, so the ending alone cannot pass it as convertible.
    std::filesystem::create_directory(dir_ / "folder.uam");
    struct Case {
        const char* name;
        bool convertible;
        const char* line;
        const char* notice;  // the start of it; nullptr: none
    };
    // Two kinds of failure with two headings: bytes that are no UAM, the empty file among them,
    // and a file that cannot be read. The rows for brak.uam and folder.uam stop before the
    // system's own words, which differ between platforms.
    const Case cases[] = {
        {"punkty.uam", true, "Wybrany plik: punkty.uam (2 punkty)", nullptr},
        {"notatki.uam", false, "", "Błędny format pliku *.UAM\nnotatki.uam: to nie jest plik UAM"},
        {"pusty.uam", false, "", "Błędny format pliku *.UAM\npusty.uam: to nie jest plik UAM"},
        {"brak.uam", false, "", "Nie można odczytać tego pliku.\nbrak.uam: nie można otworzyć: "},
        {"folder.uam", false, "", "Nie można odczytać tego pliku.\nfolder.uam: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeToolkit window;
        WindowController controller(window);
        // A good file first: a bad one after it turns the button off.
        controller.Choose(uam_);
        // For a bad file the line must be empty afterwards, so the name of the good one may not
        // stay behind.
        controller.Choose(dir_ / c.name);
        EXPECT_EQ(window.convertEnabled, c.convertible);
        EXPECT_EQ(window.chosenLine, c.line);
        if (c.notice == nullptr) {
            EXPECT_TRUE(window.notices.empty());
        } else {
            ASSERT_EQ(window.notices.size(), 1U);
            EXPECT_TRUE(window.notices[0].starts_with(c.notice)) << window.notices[0];
        }
        // No run from a file that is not convertible, whatever the button.
        controller.Convert();
        // Convert() has to refuse by itself, as the test calls it without looking at the button.
        EXPECT_EQ(controller.Running(), c.convertible);
        // Ends the run of the convertible row, whose dialog is cancelled for want of a pick. For
        // the other rows the condition holds at once.
        window.PumpUntil([&] { return !controller.Running(); });
    }
}

TEST_F(WindowControllerTest, AFileSpoiledAfterItsChoiceShowsTheRunsNoticeAndTurnsConvertOff)
{
    WindowController controller(window_);
    controller.Choose(uam_);
    // The choice has passed its check by now, so the run has to look at the bytes again rather
    // than trust that earlier result.
    WriteFile(uam_, "notes, not waypoints\n");
    RunToItsEnd(controller);
    EXPECT_EQ(window_.notices, std::vector<std::string>{
                                   "Błędny format pliku *.UAM\npunkty.uam: to nie jest plik UAM"});
    // The failure is found before the save dialog, so the user is not asked for a name in vain.
    EXPECT_TRUE(window_.offered.empty());
    EXPECT_FALSE(window_.convertEnabled);
    // A failed run speaks through its notice; the line for saved files stays as it was.
    EXPECT_EQ(window_.savedLine, "");
}

// The counts stay whole however narrow the line: the name loses its middle.
TEST_F(WindowControllerTest, ShortensTheNamesMiddleNeverTheCounts)
{
    const std::filesystem::path longName =
        dir_.path() / platform::PathFromUtf8("Łódź-i-okolice-wszystkie-punkty-2026.uam");
    WriteFile(longName, ReadFile(uam_));
    // The full line has 65 characters: 14 before the name, 40 in the name and 11 from the space
    // before the bracket on.
    const std::string whole = "Wybrany plik: Łódź-i-okolice-wszystkie-punkty-2026.uam (2 punkty)";
    struct Case {
        int width;
        const char* shown;
    };
    // The text around the name takes 25 characters. Width 40 leaves 15 for it: 7, the ellipsis, 7.
    // Width 30 leaves 5: 2, the ellipsis, 2. Width 20 leaves nothing, yet one character stays on
    // each side, so the line is 28 long and wider than its space.
    const Case cases[] = {
        {100, "Wybrany plik: Łódź-i-okolice-wszystkie-punkty-2026.uam (2 punkty)"},
        {40, "Wybrany plik: Łódź-i-…026.uam (2 punkty)"},
        {30, "Wybrany plik: Łó…am (2 punkty)"},
        {20, "Wybrany plik: Ł…m (2 punkty)"},  // no shorter: the counts stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FakeToolkit window;
        window.lineWidth = c.width;
        WindowController controller(window);
        controller.Choose(longName);
        EXPECT_EQ(window.chosenLine, c.shown);
        // The tooltip holds the whole line in each row, so the full name can still be read when
        // the line is cut.
        EXPECT_EQ(window.chosenTooltip, whole);
    }
}

// Cancelling at the dialog and cancelling from the progress must end alike: the same line, and no
// output.
TEST_F(WindowControllerTest, AfterAnulujTheLineSaysNothingWasSaved)
{
    const std::vector<UamWaypoint> many(3000,
                                        UamWaypoint{"Wawel", "Zamek", "Zamek", 500000, 500000});
    WriteFile(uam_, MakeUamFile(many));
    ConversionOptions oneRecordBlocks;
    // Blocks of one record split the 3000 records as finely as can be, so a cancel at the first
    // progress comes with work left to stop.
    oneRecordBlocks.blockRecords = 1;
    for (const bool inProgress : {false, true}) {
        SCOPED_TRACE(inProgress ? "the progress's Anuluj" : "the save dialog's Anuluj");
        FakeToolkit window;
        WindowController controller(window, oneRecordBlocks, std::chrono::milliseconds(0));
        if (inProgress) {
            // Without this pick the run would end at its save dialog, which is just what the other
            // round wants.
            window.picks = {dir_ / "wynik.gpx"};
            // The hook refers to the controller, so it can be set only once that exists, and it
            // has to be in place before Convert().
            window.onProgress = [&] { controller.Cancel(); };
        }
        controller.Choose(uam_);
        controller.Convert();
        ASSERT_TRUE(window.PumpUntil([&] { return !controller.Running(); }));
        EXPECT_EQ(window.savedLine, "Anulowano: nic nie zapisano.");
        // The source alone is left: neither an output nor a part of one.
        EXPECT_EQ(dir_.Names(), std::vector<std::string>{"punkty.uam"});
    }
}

TEST_F(WindowControllerTest, LinkWithoutAMailProgramGivesTheAddress)
{
    for (const bool opens : {true, false}) {
        FakeToolkit window;
        window.linkOpens = opens;
        WindowController controller(window);
        // The link is tried first in both rounds; the notice with the address comes only when
        // OpenLink() returns false.
        controller.Email();
        EXPECT_EQ(window.links, std::vector<std::string>{MailtoLink()});
        if (opens) {
            EXPECT_TRUE(window.notices.empty());
        } else {
            EXPECT_EQ(window.notices,
                      std::vector<std::string>{"Żaden program pocztowy nie otworzył odnośnika. "
                                               "Napisz na ten adres:\ntrallix@example.org"});
        }
    }
}

// The save dialog starts where the user may write: beside the input, else
// in the documents folder, else at the bare name.
TEST(WritableOfferTest, StartsOnlyInAFolderTheUserCanWrite)
{
    // These folders need not exist: the two functions in `folders` answer in place of the disk.
    const std::filesystem::path beside = std::filesystem::path("/mapy") / "punkty.gpx";
    const std::filesystem::path documents = std::filesystem::path("/dom") / "Dokumenty";
    struct Case {
        bool besideWritable;
        bool documentsWritable;
        bool documentsKnown;
        std::filesystem::path offered;
    };
    // The last row has a documents folder that may be written to but is not known, so it cannot be
    // offered, and the bare name is what is left.
    const Case cases[] = {
        {true, true, true, beside},
        {false, true, true, documents / "punkty.gpx"},
        {false, false, true, "punkty.gpx"},
        {false, true, false, "punkty.gpx"},
    };
    for (const Case& c : cases) {
        const SaveFolders folders{
            [&](const std::filesystem::path& folder) {
                // A folder that is neither of the two counts as closed, so an offer may not rest
                // on some third place.
                return folder == documents ? c.documentsWritable
                                           : folder == beside.parent_path() && c.besideWritable;
            },
            [&] { return c.documentsKnown ? documents : std::filesystem::path(); }};
        EXPECT_EQ(WritableOffer(beside, folders), c.offered);
    }
}

TEST_F(WindowControllerTest, SaveDialogOpensInDocumentsWhenTheInputsFolderIsClosed)
{
    // Named but never created. The offer needs the path alone, and with no picks the run is
    // cancelled before anything would be written there.
    std::filesystem::path documents = dir_ / "Dokumenty";
    const SaveFolders folders{
        [&](const std::filesystem::path& folder) { return folder == documents; },
        [&] { return documents; }};
    // The folders come after the options and the delay, so both have to be given here to reach
    // them.
    WindowController controller(window_, {}, std::chrono::milliseconds(kProgressDelayMilliseconds),
                                folders);
    controller.Choose(uam_);
    RunToItsEnd(controller);
    EXPECT_EQ(window_.offered, std::vector<std::filesystem::path>{documents / "punkty.gpx"});
}

// Choices kept in memory; a failing store throws as a full disk would.
struct FakeChoices {
    // The transparent comparison lets find() take a string_view without building a string for it.
    std::map<std::string, bool, std::less<>> saved;
    bool failing = false;

    // The functions returned hold `this`, so a FakeChoices has to outlive the controller that uses
    // its store. The tests therefore declare it first.
    ChoiceStore Store()
    {
        // Three outcomes: a saved value, nothing when the name was never saved, or an exception.
        // Nothing and a saved false differ here, though both leave a choice off.
        return {[this](std::string_view name) -> std::optional<bool> {
                    if (failing) {
                        throw std::system_error(EIO, std::generic_category());
                    }
                    const auto found = saved.find(name);
                    return found == saved.end() ? std::nullopt : std::optional(found->second);
                },
                [this](std::string_view name, bool value) {
                    if (failing) {
                        throw std::system_error(ENOSPC, std::generic_category());
                    }
                    // Adds the name or overwrites its value. Turning a choice off saves false and
                    // does not remove the entry.
                    saved[std::string(name)] = value;
                },
                [] { return std::string("/home/ala/.config/trallix/trallix.conf"); }};
    }
};

TEST_F(WindowControllerTest, ChoicesSavedComeBackAndATurnedOneIsSavedAndTakenByTheNextRun)
{
    // The text goes into the file as Windows-1250 bytes, so the "ó" expected in the output shows
    // that it was decoded rather than copied.
    WriteFile(uam_, MakeUamFile({{"Wawel", tools::EncodeWindows1250("Zamek Królewski"), "Zamek",
                                  500000, 500000}}));
    FakeChoices choices;
    // One choice saved as on, the other not saved at all: the first must come back, the second
    // start as off.
    choices.saved = {{"utf8", true}};
    WindowController controller(window_, {}, std::chrono::milliseconds(kProgressDelayMilliseconds),
                                SystemSaveFolders(), choices.Store());
    EXPECT_TRUE(controller.ChoiceOn(WindowChoice::Utf8Texts));
    EXPECT_FALSE(controller.ChoiceOn(WindowChoice::LabelNames));
    controller.Choose(uam_);

    struct Step {
        std::optional<WindowChoice> turned;
        const char* saved;
        const char* line;
        const char* name;
        const char* desc;
    };
    // Each step turns one choice and the state carries over: UTF-8 alone, both, label names alone,
    // neither. Without UTF-8 "Królewski" is written "Krolewski"; with label names on, the name is
    // "Wawel" instead of "Za0001". The line in the window lists the choices that are on.
    const Step steps[] = {
        {std::nullopt, "a.gpx", "Zapisano a.gpx: 1 punkt (UTF-8)", "<name>Za0001</name>",
         "<desc>Zamek Królewski</desc>"},
        {WindowChoice::LabelNames, "b.gpx", "Zapisano b.gpx: 1 punkt (UTF-8, nazwy z etykiet)",
         "<name>Wawel</name>", "<desc>Zamek Królewski</desc>"},
        {WindowChoice::Utf8Texts, "c.gpx", "Zapisano c.gpx: 1 punkt (nazwy z etykiet)",
         "<name>Wawel</name>", "<desc>Zamek Krolewski</desc>"},
        {WindowChoice::LabelNames, "d.gpx", "Zapisano d.gpx: 1 punkt", "<name>Za0001</name>",
         "<desc>Zamek Krolewski</desc>"},
    };
    for (const Step& step : steps) {
        if (step.turned) {
            const bool before = controller.ChoiceOn(*step.turned);
            controller.ToggleChoice(*step.turned);
            EXPECT_NE(controller.ChoiceOn(*step.turned), before);
        }
        // A new name for each run, so no question about replacing comes between the steps.
        window_.picks = {dir_ / step.saved};
        RunToItsEnd(controller);
        const std::string gpx = ReadFile(dir_ / step.saved);
        EXPECT_NE(gpx.find(step.name), std::string::npos) << step.saved;
        EXPECT_NE(gpx.find(step.desc), std::string::npos) << step.saved;
        EXPECT_EQ(window_.savedLine, step.line);
    }
    // Both were turned off in the end and are saved as false, also "label-names", which the store
    // did not have at first.
    EXPECT_EQ(choices.saved,
              (std::map<std::string, bool, std::less<>>{{"utf8", false}, {"label-names", false}}));
    EXPECT_TRUE(window_.notices.empty());
}

TEST_F(WindowControllerTest, AChoiceTurnedDuringARunIsForTheNextOne)
{
    FakeChoices choices;
    WindowController controller(window_, {}, std::chrono::milliseconds(kProgressDelayMilliseconds),
                                SystemSaveFolders(), choices.Store());
    controller.Choose(uam_);
    window_.picks = {dir_ / "a.gpx"};
    controller.Convert();
    // The run now waits for its save dialog, so the choice below is turned in the middle of it.
    ASSERT_TRUE(window_.WaitForPost());
    controller.ToggleChoice(WindowChoice::Utf8Texts);
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
    // Without "(UTF-8)": the run kept the options it started with, although its file was not yet
    // chosen when the choice was turned.
    EXPECT_EQ(window_.savedLine, "Zapisano a.gpx: 2 punkty");
    // The choice is saved at once and does not wait for the run to end.
    EXPECT_EQ(choices.saved, (std::map<std::string, bool, std::less<>>{{"utf8", true}}));
}

TEST_F(WindowControllerTest, AStoreThatFailsGivesTheDefaultsAndTellsThatAChoiceWasNotSaved)
{
    FakeChoices choices;
    choices.saved = {{"utf8", true}};
    // Set before the controller is built, so its very first reading of the choices fails.
    choices.failing = true;
    WindowController controller(window_, {}, std::chrono::milliseconds(kProgressDelayMilliseconds),
                                SystemSaveFolders(), choices.Store());
    // The store holds true, but reading it throws, so the default counts. That alone gives no
    // notice: the user has done nothing yet that could be lost.
    EXPECT_FALSE(controller.ChoiceOn(WindowChoice::Utf8Texts));
    EXPECT_TRUE(window_.notices.empty());

    // Here the saving fails, and the user is told, because the choice will be gone the next time.
    controller.ToggleChoice(WindowChoice::LabelNames);
    EXPECT_TRUE(controller.ChoiceOn(WindowChoice::LabelNames));  // for as long as the window lives
    // The detail joins the store's own location with the system's message for the error it threw,
    // so the user can see where the saving failed.
    EXPECT_EQ(
        window_.notices,
        std::vector<std::string>{"Wybór obowiązuje do zamknięcia okna: nie udało się go zapisać.\n"
                                 "/home/ala/.config/trallix/trallix.conf: " +
                                 platform::ErrorMessage(ENOSPC)});
}

TEST_F(WindowControllerTest, ProgressOfASlowRunAndItsCancelStopTheRun)
{
    const std::vector<UamWaypoint> many(5000,
                                        UamWaypoint{"Wawel", "Zamek", "Zamek", 500000, 500000});
    WriteFile(uam_, MakeUamFile(many));
    ConversionOptions oneRecordBlocks;
    oneRecordBlocks.blockRecords = 1;
    // No delay: the first report shows the progress, as a slow run's would.
    WindowController controller(window_, oneRecordBlocks, std::chrono::milliseconds(0));
    // Cancels from within the first report. The count of one below then means that no later report
    // reached the window.
    window_.onProgress = [&] { controller.Cancel(); };
    controller.Choose(uam_);
    window_.picks = {dir_ / "wynik.gpx"};
    RunToItsEnd(controller);
    EXPECT_EQ(window_.progressShown, 1);
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"punkty.uam"});
    EXPECT_EQ(window_.savedLine, "Anulowano: nic nie zapisano.");
    EXPECT_TRUE(window_.notices.empty());
    // A cancelled run leaves the file chosen, so it can be converted again straight away.
    EXPECT_TRUE(window_.convertEnabled);
}

TEST_F(WindowControllerTest, WhileARunAsksNoOtherFileOrRunAndACloseWaitsForItsEnd)
{
    WindowController controller(window_);
    controller.Choose(uam_);
    controller.Convert();
    ASSERT_TRUE(window_.WaitForPost());  // the save dialog's turn
    // The dialog's task stays unhandled in the queue meanwhile, so these three calls fall inside
    // the run. They must change neither the source nor start a second run.
    controller.Choose(dir_ / "inny.uam");
    controller.Drop(dir_ / "inny.uam");
    controller.Convert();
    EXPECT_EQ(controller.Source(), uam_);
    // The window may not close yet; the request is remembered, and CloseWindow() follows when the
    // run ends.
    EXPECT_FALSE(controller.RequestClose());

    // Handles the waiting dialog, which has no pick and so cancels. That ends the run and sets off
    // the close asked for above.
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
    EXPECT_EQ(window_.offered.size(), 1U);  // one run only
    EXPECT_TRUE(window_.closed);
    // With no run left the answer is yes at once.
    EXPECT_TRUE(controller.RequestClose());
}

TEST_F(WindowControllerTest, ShutdownMidQuestionEndsTheRunUnanswered)
{
    WindowController controller(window_);
    controller.Choose(uam_);
    controller.Convert();
    ASSERT_TRUE(window_.WaitForPost());
    // The window goes while the run waits for its save dialog.
    controller.Shutdown();
    // Shutdown() itself ends the run, without the queue being pumped: the loop that would do so
    // may be gone by then.
    EXPECT_FALSE(controller.Running());
    window_.RunPosted();  // what was posted does nothing now
    // The dialog's task was still in the queue and has just been run, so an empty list means that
    // it no longer opens a dialog.
    EXPECT_TRUE(window_.offered.empty());
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"punkty.uam"});
}

TEST(WindowControllerDropTest, TakesUamAndGpxFilesByTheirEndings)
{
    using Paths = std::vector<std::filesystem::path>;
    struct Case {
        Paths dropped;
        bool taken;
    };
    // The ending counts in capitals too. A bare "uam" has no ending and is refused, one file of
    // another kind refuses the whole drop, and so does an empty one.
    const Case cases[] = {
        {{"a/punkty.uam"}, true},
        {{"PUNKTY.UAM"}, true},
        {{"trasa.GPX"}, true},
        {{"a.uam", "b.gpx", "c.uam"}, true},
        {{"uam"}, false},
        {{"a.uam", "notatki.txt"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // The label guards against the empty drop, since back() on an empty vector is undefined.
        EXPECT_EQ(WindowController::Droppable(c.dropped), c.taken)
            << (c.dropped.empty() ? "(none)" : c.dropped.back().string());
    }
}

TEST(WindowTextsTest, SummarisesFilesDroppedTogetherThePolishWay)
{
    const testkit::PolishMessages polish;
    struct Case {
        FilesSummary summary;
        const char* line;
    };
    // In order: files saved, their points, files that failed, files skipped, and whether the rest
    // was cancelled. {2, 5, 1, 3, false} reads 2 saved with 5 points, 1 failed, 3 skipped. Parts
    // that are zero are left out, but the saved count stays even at 0, unless a cancel came before
    // anything was saved.
    const Case cases[] = {
        {{1, 1, 0, 0, false}, "Zapisano 1 plik: 1 punkt"},
        {{3, 1234, 0, 0, false}, "Zapisano 3 pliki: 1\u00A0234 punkty"},
        {{5, 22, 2, 0, false}, "Zapisano 5 plików: 22 punkty; 2 pliki nieudane"},
        {{2, 5, 1, 3, false}, "Zapisano 2 pliki: 5 punktów; 1 plik nieudany; pominięto 3 pliki"},
        {{1, 2, 0, 0, true}, "Zapisano 1 plik: 2 punkty; pozostałe anulowano"},
        {{0, 0, 0, 5, false}, "Zapisano 0 plików: 0 punktów; pominięto 5 plików"},
        {{0, 0, 0, 0, true}, "Anulowano: nic nie zapisano."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilesSavedLine(c.summary), c.line);
    }
    // The verb changes with the count as well as the noun: 3 "istnieją", but 12 "istnieje".
    EXPECT_EQ(ReplaceFilesQuestion(3), "3 pliki już istnieją.\nCzy chcesz je zastąpić?");
    EXPECT_EQ(ReplaceFilesQuestion(12), "12 plików już istnieje.\nCzy chcesz je zastąpić?");
    // This sentence needs another case of the noun: 2 is "plików" here, where the saved line says
    // "pliki".
    EXPECT_EQ(FailedFilesNotice(2), "Nie udało się przekonwertować 2 plików:");
    EXPECT_EQ(FilesProgressText("a/b.uam", 2, 3), "Konwersja pliku b.uam (2 z 3)…");
}

// A GPX file holding two waypoints, and one that is no GPX.
const std::string kGpxFixture =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" version=\"1.1\" creator=\"test\">\n"
    "<wpt lat=\"52.365948\" lon=\"19.000000\"><name>Za0001</name><type>Zamek</type></wpt>\n"
    "<wpt lat=\"50.057773\" lon=\"19.000000\"><name>Za0002</name><type>Zamek</type></wpt>\n"
    "</gpx>\n";
// Well-formed XML with another root element, so it is the content that makes it no GPX, not broken
// markup.
const std::string kNotGpx = "<notes>no waypoints here</notes>\n";

// How many records a written UAM file says it holds; nothing when it is no UAM.
std::optional<std::uint64_t> UamRecords(const std::filesystem::path& file)
{
    // Reads the file back through the same check that a chosen source goes through. The tests
    // below also count on getting nothing for a file that is not there.
    const SourceCheck check = CheckSource(file);
    if (check.verdict != SourceCheck::Verdict::Uam) {
        return std::nullopt;
    }
    return check.waypoints;
}

TEST_F(WindowControllerTest, DroppedGpxConvertsBackThroughItsOwnSaveDialog)
{
    const std::filesystem::path gpx = dir_ / "trasa.gpx";
    WriteFile(gpx, kGpxFixture);
    // Lies where the typed name will lead once .uam is added, so the run must stop to ask.
    WriteFile(dir_ / "wynik.uam", "an earlier file");
    WindowController controller(window_);
    controller.Choose(uam_);
    // The name typed gets its ending; that file is there, so the window asks.
    window_.picks = {dir_ / "wynik"};
    window_.answers = {true};
    controller.Drop(std::vector{gpx});
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
    // The dialog for saving a UAM file, as this conversion runs the other way from the Convert
    // button's.
    EXPECT_EQ(window_.dialogs, std::vector<FilePick>{FilePick::SaveUam});
    EXPECT_EQ(window_.offered, std::vector<std::filesystem::path>{gpx.parent_path() / "trasa.uam"});
    EXPECT_EQ(window_.questions, std::vector<std::string>{ReplaceQuestion(dir_ / "wynik.uam")});
    EXPECT_EQ(UamRecords(dir_ / "wynik.uam"), 2U);
    EXPECT_EQ(window_.savedLine, "Zapisano wynik.uam: 2 punkty");
    EXPECT_TRUE(window_.notices.empty());
    // The chosen UAM file stays chosen.
    EXPECT_EQ(controller.Source(), uam_);
    EXPECT_TRUE(window_.convertEnabled);

    // A file that is no GPX shows the run's failure once, after the dialog.
    WriteFile(dir_ / "zly.gpx", kNotGpx);
    // Assigned anew, because the first run used up its pick.
    window_.picks = {dir_ / "zly.uam"};
    controller.Drop(dir_ / "zly.gpx");
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
    ASSERT_EQ(window_.notices.size(), 1U);
    EXPECT_TRUE(window_.notices[0].starts_with("Błąd Krytyczny !!!\nzly.gpx: "))
        << window_.notices[0];
    // The output had been chosen by the time the run failed, yet no file of that name may be left.
    EXPECT_FALSE(NameTaken(dir_ / "zly.uam"));
}

// A dropped file goes the way its bytes say, as on the page, whatever its ending.
TEST_F(WindowControllerTest, ADroppedFileGoesTheWayItsBytesSay)
{
    // GPX text under a .uam name: if the ending decided, the file would be taken as a source and
    // no save dialog would come.
    const std::filesystem::path gpx = dir_ / "babel.uam";
    WriteFile(gpx, kGpxFixture);
    WindowController controller(window_);
    window_.picks = {dir_ / "wynik"};
    controller.Drop(std::vector{gpx});
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
    EXPECT_EQ(window_.dialogs, std::vector<FilePick>{FilePick::SaveUam});
    EXPECT_EQ(UamRecords(dir_ / "wynik.uam"), 2U);
    EXPECT_TRUE(window_.notices.empty());

    // The opposite case, UAM bytes under a .gpx name. A single UAM file that is dropped becomes
    // the chosen source and is not converted at once.
    const std::filesystem::path uam = dir_ / "punkty.gpx";
    WriteFile(uam, ReadFile(uam_));
    controller.Drop(std::vector{uam});
    EXPECT_EQ(controller.Source(), uam);
    EXPECT_TRUE(window_.convertEnabled);

    // Dropped together, each is named for the way it goes.
    controller.Drop(std::vector{gpx, uam});
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
    // Exchanging the ending would give the input's own name here, so the new ending is added after
    // the old: babel.uam becomes babel.uam.uam, and punkty.gpx becomes punkty.gpx.gpx.
    EXPECT_EQ(UamRecords(dir_ / "babel.uam.uam"), 2U);
    EXPECT_TRUE(ReadFile(dir_ / "punkty.gpx.gpx").starts_with("<?xml"));
}

TEST_F(WindowControllerTest, SeveralUamFilesAskOnceForAllOutputsThatAreThere)
{
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "Tak" : "Nie");
        // A folder of its own for each round, so the outputs of the first do not count as files
        // already there in the second.
        testkit::TempDir dir;
        std::vector<std::filesystem::path> dropped;
        for (const char* name : {"a", "b", "c"}) {
            dropped.push_back(dir / (std::string(name) + ".uam"));
            WriteFile(dropped.back(), ReadFile(uam_));
        }
        // Outputs of the first and third file are there, the second's is not: the question must
        // speak of 2 files, and b must be converted whatever the answer.
        WriteFile(dir / "a.gpx", "an earlier file");
        WriteFile(dir / "c.gpx", "an earlier file");
        FakeToolkit window;
        window.answers = {replace};
        WindowController controller(window);
        controller.Drop(dropped);
        ASSERT_TRUE(window.PumpUntil([&] { return !controller.Running(); }));

        EXPECT_EQ(window.questions,
                  std::vector<std::string>{"2 pliki już istnieją.\nCzy chcesz je zastąpić?"});
        EXPECT_TRUE(window.offered.empty());  // no save dialog
        EXPECT_TRUE(ReadFile(dir / "b.gpx").starts_with("<?xml"));
        for (const char* kept : {"a.gpx", "c.gpx"}) {
            EXPECT_EQ(ReadFile(dir / kept) == "an earlier file", !replace) << kept;
        }
        // With "Tak", 3 files of 2 points make 6. With "Nie", b alone is saved and the other two
        // count as skipped, not as failed.
        EXPECT_EQ(window.savedLine, replace ? "Zapisano 3 pliki: 6 punktów"
                                            : "Zapisano 1 plik: 2 punkty; pominięto 2 pliki");
        EXPECT_TRUE(window.notices.empty());
        // The chosen file is not among them.
        EXPECT_TRUE(controller.Source().empty());
        // Checked here because the fixture's TearDown looks at its own window_ only.
        EXPECT_FALSE(window.offUiThread);
    }
}

// Each file goes its own way; those that fail are all named with their
// reasons, and a file that is another's output is never replaced.
TEST_F(WindowControllerTest, AMixedDropConvertsEachWayAndNamesEveryFailure)
{
    WriteFile(dir_ / "trasa.gpx", kGpxFixture);
    WriteFile(dir_ / "zly.gpx", kNotGpx);
    // para.uam would be written to para.gpx and para.gpx to para.uam, and both are inputs of this
    // same drop.
    WriteFile(dir_ / "para.uam", ReadFile(uam_));
    WriteFile(dir_ / "para.gpx", kGpxFixture);
    WindowController controller(window_);
    controller.Drop(std::vector{uam_, dir_ / "trasa.gpx", dir_ / "zly.gpx", dir_ / "para.uam",
                                dir_ / "para.gpx"});
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));

    // para.gpx and para.uam exist, but no question comes: a file of the drop is not offered for
    // replacing, its conversion fails instead.
    EXPECT_TRUE(window_.questions.empty());
    EXPECT_TRUE(ReadFile(dir_ / "punkty.gpx").starts_with("<?xml"));
    EXPECT_EQ(UamRecords(dir_ / "trasa.uam"), 2U);
    EXPECT_EQ(ReadFile(dir_ / "para.uam"), ReadFile(uam_));
    EXPECT_EQ(ReadFile(dir_ / "para.gpx"), kGpxFixture);
    EXPECT_FALSE(NameTaken(dir_ / "zly.uam"));
    // Saved are punkty.gpx and trasa.uam with 2 points each; zly.gpx and the two para files make
    // the 3 failures.
    EXPECT_EQ(window_.savedLine, "Zapisano 2 pliki: 4 punkty; 3 pliki nieudane");
    // The tooltip holds more than one line, and its first is about the first file dropped. The
    // text is cut at the first line break to compare that one alone.
    EXPECT_EQ(window_.savedTooltip.substr(0, window_.savedTooltip.find('\n')),
              "Zapisano punkty.gpx: 2 punkty");
    // Three failures, but a single notice that lists them line by line.
    ASSERT_EQ(window_.notices.size(), 1U);
    const std::string& notice = window_.notices[0];
    EXPECT_TRUE(notice.starts_with("Nie udało się przekonwertować 3 plików:\nzly.gpx: ")) << notice;
    EXPECT_NE(notice.find("\npara.uam: "), std::string::npos) << notice;
    EXPECT_NE(notice.find("\npara.gpx: "), std::string::npos) << notice;
}

TEST_F(WindowControllerTest, AnulujAmongSeveralFilesStopsTheRest)
{
    const std::vector<UamWaypoint> many(3000,
                                        UamWaypoint{"Wawel", "Zamek", "Zamek", 500000, 500000});
    std::vector<std::filesystem::path> dropped;
    for (const char* name : {"a.uam", "b.uam", "c.uam"}) {
        dropped.push_back(dir_ / name);
        WriteFile(dropped.back(), MakeUamFile(many));
    }
    ConversionOptions oneRecordBlocks;
    oneRecordBlocks.blockRecords = 1;
    WindowController controller(window_, oneRecordBlocks, std::chrono::milliseconds(0));
    // Cancels on the first report about the second file, so the first is finished by then and the
    // third not begun. Reading back() is sound because ShowProgress stores the text before it
    // calls the hook.
    window_.onProgress = [&] {
        if (window_.progressTexts.back().find("(2 z 3)") != std::string::npos) {
            controller.Cancel();
        }
    };
    controller.Drop(dropped);
    ASSERT_TRUE(window_.PumpUntil([&] { return !controller.Running(); }));
    EXPECT_EQ(window_.progressTexts.front(), "Konwersja pliku a.uam (1 z 3)…");
    // What was finished before the cancel is kept; b, broken off, and c, never started, leave no
    // output.
    EXPECT_TRUE(ReadFile(dir_ / "a.gpx").starts_with("<?xml"));
    EXPECT_FALSE(NameTaken(dir_ / "b.gpx"));
    EXPECT_FALSE(NameTaken(dir_ / "c.gpx"));
    // The 3000 points of a.uam alone, with the rest told as cancelled rather than failed.
    EXPECT_EQ(window_.savedLine, "Zapisano 1 plik: 3\u00A0000 punktów; pozostałe anulowano");
    EXPECT_TRUE(window_.notices.empty());
}

// Until the core reads route and track points, a run that behaves as it
// will: a file with route points only fails with its reason once the output
// is chosen, and converts with the options set. `runs` records the options'
// routes and tracks of each run.
WindowController::GpxRun RoutesOnlyRun(std::vector<std::pair<bool, bool>>& runs)
{
    // Holds `runs` by reference, so that vector has to stay alive as long as a run may still
    // start.
    return [&runs](const InputSource& source, RunServices& services,
                   const ConversionOptions& options) {
        // Recorded before anything can throw, so a run that fails is counted too.
        runs.emplace_back(options.routes, options.tracks);
        if (options.routes || options.tracks) {
            return ConvertToUam(source, services, options);
        }
        return RunConversion(source, services, [&](ConversionOutcome& outcome) {
            // The output is asked for first, as in a real run. If the user cancels there, the
            // function just returns and the failure is never thrown.
            if (OpenChosenOutput(services, std::nullopt, outcome)) {
                Reason found(Reason::Code::OnlyRoutesOrTracks, std::get<0>(source));
                // The first two numbers come back in the window's question as the points of
                // routes, 1 234, and of tracks, 0.
                found.numbers = {1234, 0, 0};
                throw ConversionError(ConversionError::Kind::InvalidGpx, found);
            }
        });
    };
}

TEST_F(WindowControllerTest, RoutesOnlyGpxAsksAndRerunsIntoTheSameFile)
{
    const std::filesystem::path gpx = dir_ / "trasa.gpx";
    WriteFile(gpx, kGpxFixture);
    for (const bool take : {true, false}) {
        SCOPED_TRACE(take ? "Tak" : "Nie");
        FakeToolkit window;
        // One pick for both runs: the second has to write to the file already chosen, since
        // another dialog would find no pick and cancel.
        window.picks = {dir_ / "wynik.uam"};
        window.answers = {take};
        WindowController controller(window);
        std::vector<std::pair<bool, bool>> runs;
        // Put in place before the drop, as the drop starts the run that is to use it.
        controller.UseGpxRun(RoutesOnlyRun(runs));
        controller.Drop(gpx);
        ASSERT_TRUE(window.PumpUntil([&] { return !controller.Running(); }));

        EXPECT_EQ(window.offered.size(), 1U);  // one save dialog
        EXPECT_EQ(window.questions,
                  std::vector<std::string>{"trasa.gpx nie zawiera punktów, tylko trasy lub ślady "
                                           "(punkty tras: 1\u00A0234, punkty śladów: 0).\n"
                                           "Wziąć ich punkty?"});
        EXPECT_TRUE(window.notices.empty());
        if (take) {
            // The first run goes without either option and fails with its reason; after "Tak" the
            // same file is run again with both on.
            EXPECT_EQ(runs, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
            EXPECT_EQ(UamRecords(dir_ / "wynik.uam"), 2U);
            EXPECT_EQ(window.savedLine, "Zapisano wynik.uam: 2 punkty");
        } else {
            EXPECT_EQ(runs.size(), 1U);
            // The refused round ends like a cancelled one: one run, no file and no notice of a
            // failure.
            EXPECT_FALSE(NameTaken(dir_ / "wynik.uam"));
            EXPECT_EQ(window.savedLine, "Anulowano: nic nie zapisano.");
        }
        // Clears the way for the next round, where a file left here would bring up the question
        // about replacing. Removing a file that is not there is no error.
        std::filesystem::remove(dir_ / "wynik.uam");
        EXPECT_FALSE(window.offUiThread);
    }
}

// Among several files, one question for all those of routes or tracks alone.
TEST_F(WindowControllerTest, RoutesOnlyFilesAmongSeveralAreAskedAboutOnce)
{
    WriteFile(dir_ / "a.gpx", kGpxFixture);
    WriteFile(dir_ / "b.gpx", kGpxFixture);
    for (const bool take : {true, false}) {
        SCOPED_TRACE(take ? "Tak" : "Nie");
        FakeToolkit window;
        window.answers = {take};
        WindowController controller(window);
        std::vector<std::pair<bool, bool>> runs;
        controller.UseGpxRun(RoutesOnlyRun(runs));
        // The UAM file between the two does not go through the run set above, so it adds nothing
        // to `runs`.
        controller.Drop(std::vector{dir_ / "a.gpx", uam_, dir_ / "b.gpx"});
        ASSERT_TRUE(window.PumpUntil([&] { return !controller.Running(); }));

        EXPECT_EQ(window.questions,
                  std::vector<std::string>{"2 pliki nie zawierają punktów, tylko trasy lub ślady.\n"
                                           "Wziąć ich punkty?"});
        // After "Nie" there must be no output at all, which UamRecords() reports as nothing.
        EXPECT_EQ(UamRecords(dir_ / "a.uam"),
                  take ? std::optional<std::uint64_t>(2) : std::nullopt);
        EXPECT_EQ(UamRecords(dir_ / "b.uam"),
                  take ? std::optional<std::uint64_t>(2) : std::nullopt);
        // Each GPX file is run once without the options, which makes 2. After "Tak" both are run
        // again, which makes 4.
        EXPECT_EQ(runs.size(), take ? 4U : 2U);
        // With "Tak" the three files hold 2 points each, 6 together. With "Nie" the UAM file is
        // saved all the same, and the two others count as skipped.
        EXPECT_EQ(window.savedLine, take ? "Zapisano 3 pliki: 6 punktów"
                                         : "Zapisano 1 plik: 2 punkty; pominięto 2 pliki");
        EXPECT_TRUE(window.notices.empty());
        EXPECT_FALSE(window.offUiThread);
        // All three outputs go, that of the UAM file included, since the next round expects one
        // question and none about files already there.
        std::filesystem::remove(dir_ / "a.uam");
        std::filesystem::remove(dir_ / "b.uam");
        std::filesystem::remove(dir_ / "punkty.gpx");
    }
}

}  // namespace
}  // namespace trallix
