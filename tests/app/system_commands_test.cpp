// The system and file commands: each form, what it changes or asks, and the
// names that would leave the game's folder.
#include "app/system_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/class_window_game.h"
#include "app/system_file.h"
#include "core/archive.h"
#include "core/system_data.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "script/script_engine.h"
#include "script/script_frame.h"
#include "support/message_box_recorder.h"
#include "support/temp_dir.h"

namespace vexa {
namespace {

namespace wm = platform::wm;
using platform::MbButtons;
using platform::MbResult;
using Arg = std::variant<int32_t, std::string>;

// A game window that notes the commands and private messages it is sent.
class SpyWindow : public GameWindow {
  public:
    // Notes the message before passing it on, so messages sent while it is being handled come
    // later in the list. Only commands, close requests and the private range from
    // pm::kWindowCreate upwards are kept, which lets the tests check exact counts. The real window
    // procedure still runs.
    intptr_t WindowProcedure(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (message == wm::kCommand || message == wm::kClose || message >= pm::kWindowCreate)
            sent.push_back({message, wParam});
        return GameWindow::WindowProcedure(message, wParam, lParam);
    }
    struct Sent {
        uint32_t message;
        uintptr_t wParam;
    };
    // Grows over the whole test, so a test that counts messages in stages clears it between them.
    std::vector<Sent> sent;
};

// Targets handed to the desktop opener. It is a global because the opener is a plain function with
// no object behind it, and the fixture empties it for each test.
std::vector<std::string> g_opened;
// Reports success without opening anything, so the tests see what would have been opened while no
// program starts.
bool RecordOpen(const std::string& target, bool) {
    g_opened.push_back(target);
    return true;
}

class SystemCommandsTest : public ::testing::Test {
  protected:
    // Wires one set of settings to both the engine and the window, then hands the window to the
    // commands through a process-wide setter. The opener is replaced here as well, before a test
    // can call Execute.
    SystemCommandsTest() {
        SystemDataInit(system, nullptr);
        engine.system = &system;
        window.system = &system;
        SystemCommandsWindowSet(&window);
        g_opened.clear();
        platform::DesktopOpenerSet(&RecordOpen);
    }
    // Both hooks outlive the fixture, so they are cleared here. The body runs before the members
    // are destroyed, so the commands do not keep a pointer to a window that is gone.
    ~SystemCommandsTest() override {
        platform::DesktopOpenerSet(nullptr);
        SystemCommandsWindowSet(nullptr);
    }

    // Runs a command the way a script would, with numbers passed as cells and strings as text
    // pointers. The handler is looked up in SystemCommands() itself, so these tests need no
    // install step. The argument data stays valid until the next Call.
    std::unique_ptr<Value> Call(const char* name, std::vector<Arg> args) {
        ScriptArguments a;
        cells_.clear();
        texts_.clear();
        // The arguments keep pointers into these two vectors, so the vectors must not move their
        // elements while being filled. Without the reserve, a second number could reallocate
        // cells_ and leave the first argument's cell dangling. Short strings have the same
        // problem, since their characters may lie inside the string object.
        cells_.reserve(args.size());
        texts_.reserve(args.size());
        // The index counts all arguments, while each vector counts only its own kind. For {"T",
        // "Sure?", 2} the texts fill texts_[0] and texts_[1], and the number goes to cells_[0] but
        // is reached through items[2].
        for (size_t i = 0; i < args.size(); ++i) {
            if (auto* n = std::get_if<int32_t>(&args[i])) {
                cells_.push_back(*n);
                a.items[i].kind = ScriptArgumentKind::kInteger;
                a.items[i].cell = &cells_.back();
            } else {
                texts_.push_back(std::get<std::string>(args[i]));
                a.items[i].kind = ScriptArgumentKind::kText;
                a.items[i].text = texts_.back().c_str();
            }
        }
        for (const CommandBinding& b : SystemCommands())
            if (std::string(b.name) == name)
                return b.handler(engine, static_cast<int>(args.size()), a);
        // An unknown name is recorded as a failure and the test goes on with a null value, which
        // Result can cope with.
        ADD_FAILURE() << "no command " << name;
        return nullptr;
    }
    // For commands that must answer with an integer. A null answer is recorded as a failure and
    // gives -999, a number no test here expects, so the comparison in the caller fails too.
    int32_t Result(const char* name, std::vector<Arg> args) {
        std::unique_ptr<Value> v = Call(name, std::move(args));
        EXPECT_TRUE(v && v->kind == kValueInteger) << name;
        return v ? v->integer : -999;
    }

    // Declared first, so it is created before the other members and destroyed after them. The
    // tests use bare relative names for files in it, so it also serves as the working directory.
    test::TempDir dir;
    SystemData system;
    ScriptEngine engine;
    SpyWindow window;
    test::MessageBoxRecorder boxes;
    std::vector<int32_t> cells_;
    std::vector<std::string> texts_;
};

TEST_F(SystemCommandsTest, EnableModesTakeOnlyZeroOrOneWithOneArgument) {
    // The value 2 is tried from both starting states, to show that it leaves the flag alone rather
    // than forcing it one way. The row {0, 0} starts from true: a single 0 would clear the flag,
    // so only the number of arguments can hold it back.
    struct Case {
        std::vector<Arg> args;
        bool before, after;
    } cases[] = {
        {{0}, true, false}, {{1}, false, true}, {{2}, false, false},
        {{2}, true, true},  {{}, true, true},   {{0, 0}, true, true},
    };
    for (const Case& c : cases) {
        system.saveAllowed = c.before;
        system.loadAllowed = c.before;
        Call("SaveEnableMode", c.args);
        Call("LoadEnableMode", c.args);
        EXPECT_EQ(system.saveAllowed.load(), c.after);
        EXPECT_EQ(system.loadAllowed.load(), c.after);
    }
    // This flag belongs to the running script frame and not to the settings, so the command needs
    // a frame to act on.
    engine.frames.push_back(std::make_unique<ScriptFrame>());
    Call("SubMenuEnableMode", {1});
    EXPECT_EQ(engine.frames.back()->subMenuAllowed, 1);
    Call("SubMenuEnableMode", {5});
    EXPECT_EQ(engine.frames.back()->subMenuAllowed, 1);
    Call("SubMenuEnableMode", {0});
    EXPECT_EQ(engine.frames.back()->subMenuAllowed, 0);
}

TEST_F(SystemCommandsTest, TransitionModeMapsEveryValueAndGetGivesItBackLessOne) {
    // The rows fit adding one and holding the result between -1 and 2, and the get command takes
    // the one off again. So -5 is stored as -1 and read as -2, 0 is stored as 1 and read as 0, and
    // 7 is stored as 2 and read as 1.
    struct Case {
        int32_t v, speed, got;
    } cases[] = {{-5, -1, -2}, {-2, -1, -2}, {-1, 0, -1}, {0, 1, 0}, {1, 2, 1}, {7, 2, 1}};
    for (const Case& c : cases) {
        Call("TransitionMode", {c.v});
        EXPECT_EQ(system.screenEffectSpeed.load(), c.speed) << c.v;
        EXPECT_EQ(Result("TransitionModeGet", {}), c.got) << c.v;
        // Puts the speed back to 1 between rows. The rows for -5 and -2 both expect -1, so without
        // this the second would pass even if the command did nothing. It also covers the other
        // name of the command.
        Call("TransitionModeSet", {0});
        EXPECT_EQ(system.screenEffectSpeed.load(), 1);
    }
    // A value other than 0 and 1 is not ignored here, unlike in the enable commands: 3 is read
    // back as 1.
    Call("TransitionSkip", {3});
    EXPECT_EQ(Result("TransitionSkipGet", {}), 1);
    Call("TransitionSkipSet", {});  // no argument: nothing
    EXPECT_EQ(Result("TransitionSkipGet", {}), 1);
    Call("TransitionSkip", {0});
    EXPECT_EQ(Result("TransitionSkipGet", {}), 0);
}

TEST_F(SystemCommandsTest, FullScreenModeSendsOnlyTheSwitchThatChangesSomething) {
    Call("FullScreenMode", {0});  // windowed already
    EXPECT_TRUE(window.sent.empty());
    Call("FullScreenMode", {1});
    ASSERT_EQ(window.sent.size(), 1u);
    EXPECT_EQ(window.sent[0].wParam, menu_id::kFullScreen);
    window.sent.clear();
    // Set by hand, so the following calls start from full screen whatever the window did with the
    // message.
    window.fullScreen = true;
    Call("FullScreenModeSet", {1});  // full screen already: nothing sent
    EXPECT_TRUE(window.sent.empty());
    EXPECT_EQ(Result("FullScreenModeGet", {}), 1);
    Call("FullScreenMode", {0});
    ASSERT_EQ(window.sent.size(), 1u);
    EXPECT_EQ(window.sent[0].wParam, menu_id::kWindowMode);
    window.fullScreen = false;
}

TEST_F(SystemCommandsTest, ConfirmationChoosesItsBoxByTheArgumentsAndAnswersOneForYes) {
    // The number of arguments picks the form. One is the text alone under a default caption; two
    // are caption and text. A third chooses the buttons: 0 gives OK and Cancel, 1 gives OK alone,
    // 2 gives Yes and No, while 3 shows no box and answers 0.
    struct Case {
        std::vector<Arg> args;
        bool shown;
        MbButtons buttons;
        std::string caption;
        MbResult answer;
        int32_t result;
    } cases[] = {
        {{std::string("Sure?")}, true, MbButtons::OkCancel, "\x8a\x6d\x94\x46", MbResult::Ok, 1},
        {{std::string("T"), std::string("Sure?")},
         true,
         MbButtons::OkCancel,
         "T",
         MbResult::Cancel,
         0},
        {{std::string("T"), std::string("Sure?"), 0},
         true,
         MbButtons::OkCancel,
         "T",
         MbResult::Ok,
         1},
        {{std::string("T"), std::string("Note"), 1}, true, MbButtons::Ok, "T", MbResult::Ok, 1},
        {{std::string("T"), std::string("Sure?"), 2},
         true,
         MbButtons::YesNo,
         "T",
         MbResult::Yes,
         1},
        {{std::string("T"), std::string("Sure?"), 2}, true, MbButtons::YesNo, "T", MbResult::No, 0},
        {{std::string("T"), std::string("Sure?"), 3}, false, MbButtons::Ok, "", MbResult::Ok, 0},
        {{}, false, MbButtons::Ok, "", MbResult::Ok, 0},
    };
    for (const Case& c : cases) {
        // The recorder keeps its boxes across the rows, so each row is judged by how much the
        // count grows.
        const size_t before = boxes.count();
        // An answer is supplied only where a box is due, so that none can be left over for a later
        // row.
        if (c.shown) boxes.Answer(c.answer);
        EXPECT_EQ(Result("Confirmation", c.args), c.result);
        ASSERT_EQ(boxes.count(), before + (c.shown ? 1 : 0));
        // In rows without a box the buttons and caption only fill the struct and are not compared.
        if (!c.shown) continue;
        const platform::MessageBoxRequest box = boxes.boxes().back();
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.caption, c.caption);
    }
}

TEST_F(SystemCommandsTest, ScriptExitWithAValueWritesTheFilesAndEndsEveryFrameWithoutAsking) {
    for (int i = 0; i < 2; ++i) {
        engine.frames.push_back(std::make_unique<ScriptFrame>());
        // Forty elements of code with the position at 0, so a position of 40 afterwards means the
        // frame stands just past its end and has nothing left to run.
        engine.frames.back()->script.code.assign(40, 0);
    }
    SystemDataFileLoad(system);  // nothing there: the write may go ahead
    // A recognisable value whose only way into the second SystemData below is through the file.
    GlobalFlagSet(system, 3, 77);
    Call("ScriptExit", {1});
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_TRUE(system.stopNow.load());
    for (auto& frame : engine.frames) EXPECT_EQ(frame->pc, 40);
    // Read into fresh settings, because checking the original object would find 77 even if nothing
    // had been written.
    SystemData written;
    SystemDataInit(written, nullptr);
    ASSERT_TRUE(SystemDataFileLoad(written));
    EXPECT_EQ(GlobalFlagGet(written, 3), 77);
}

TEST_F(SystemCommandsTest, ScriptExitWithoutAValueAsksAndCancelLetsTheScriptGoOn) {
    // Two arguments are no form of the command: it neither asks nor ends.
    engine.frames.push_back(std::make_unique<ScriptFrame>());
    engine.frames.back()->script.code.assign(40, 0);
    // Both first values are tried, so the refusal must come from the second argument and not from
    // what the first one holds.
    for (int32_t first : {0, 1}) Call("ScriptExit", {first, 1});
    EXPECT_EQ(boxes.count(), 0u);
    EXPECT_FALSE(system.stopNow.load());
    EXPECT_EQ(engine.frames.back()->pc, 0);
    boxes.Answer(MbResult::Cancel);
    Call("ScriptExit", {});
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_FALSE(system.stopNow.load());
    boxes.Answer(MbResult::Ok);
    Call("ScriptExit", {0});
    EXPECT_TRUE(system.stopNow.load());
}

TEST_F(SystemCommandsTest, WindowNameSetCursorAutoHideAndDebugModeCheck) {
    Call("WindowNameSet", {std::string("\x83\x65\x83\x58\x83\x67")});
    EXPECT_EQ(window.title, "\x83\x65\x83\x58\x83\x67");
    Call("WindowNameSet", {});
    EXPECT_EQ(window.title, "\x83\x65\x83\x58\x83\x67");
    // The command answers with the value now in force. With no argument it only reads, so 3000
    // comes back again, and 0 is stored like any other value.
    EXPECT_EQ(Result("CursorAutoHide", {3000}), 3000);
    EXPECT_EQ(system.cursorAutoHide.load(), 3000);
    EXPECT_EQ(Result("CursorAutoHide", {}), 3000);
    EXPECT_EQ(Result("CursorAutoHide", {0}), 0);
    EXPECT_EQ(Result("DebugModeCheck", {1, std::string("x")}), 0);
    // The cursor commands reach the window's own messages.
    Call("CursorHide", {});
    Call("CursorShow", {});
    // Exactly two, so the earlier calls in this test must not have sent the window any message
    // that the spy keeps.
    ASSERT_EQ(window.sent.size(), 2u);
    EXPECT_EQ(window.sent[0].message, pm::kCursorHide);
    EXPECT_EQ(window.sent[1].message, pm::kCursorShow);
}

TEST(GameFolderPathTest, KeepsNamesInsideTheFolder) {
    // The text is compared only for names that are kept. "a/./b/../c.txt" drops the dot, and ".."
    // takes b away again, leaving "a/c.txt". In "a\..\..\outside.txt" the second ".." has nothing
    // left to take away, so the name is refused. "a\.." comes down to nothing and is refused like
    // the empty name.
    struct Case {
        const char* name;
        bool kept;
        const char* out;
    } cases[] = {
        {"save\\extra.txt", true, "save/extra.txt"},
        {"a/./b/../c.txt", true, "a/c.txt"},
        {"readme.txt", true, "readme.txt"},
        {"\x83\x5c\x95\x5c.txt", true,
         "\x83\x5c\x95\x5c.txt"},  // a trail byte 0x5C is no separator
        {"..\\outside.txt", false, ""},
        {"a\\..\\..\\outside.txt", false, ""},
        {"\\etc\\passwd", false, ""},
        {"/etc/passwd", false, ""},
        {"C:\\Windows\\x.txt", false, ""},
        {"", false, ""},
        {"a\\..", false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(GameFolderPath(c.name, &out), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(out, c.out) << c.name;
        }
    }
}

TEST_F(SystemCommandsTest, ExecuteOpensAddressesAndFilesOfTheFolderOnly) {
    // Written with a capital M and a small extension, while the script asks for "manual.HTML". The
    // lookup has to ignore case and hand over the spelling found on disk.
    dir.Write("docs/Manual.html", "<p>");
    EXPECT_EQ(Result("Execute", {std::string("https://example.org/")}), 1);
    EXPECT_EQ(Result("Execute", {std::string("docs\\manual.HTML")}), 1);
    EXPECT_EQ(Result("Execute", {std::string("Manual.html"), std::string("docs")}), 1);
    ASSERT_EQ(g_opened.size(), 3u);
    EXPECT_EQ(g_opened[0], "https://example.org/");
    EXPECT_EQ(std::filesystem::path(g_opened[1]), std::filesystem::absolute("docs/Manual.html"));
    EXPECT_EQ(g_opened[2], g_opened[1]);
    // Covers a step to the parent, absolute paths, the same two given through the folder argument,
    // a name inside the folder that does not exist, and no argument at all. The unchanged count of
    // 3 afterwards shows that none of them reached the opener.
    const std::vector<std::vector<Arg>> refused = {
        {std::string("..\\other\\game.exe")},
        {std::string("/bin/sh")},
        {std::string("sh"), std::string("/bin")},
        {std::string("x"), std::string("..")},
        {std::string("missing.txt")},
        {},
    };
    for (const auto& args : refused) EXPECT_EQ(Result("Execute", args), 0);
    EXPECT_EQ(g_opened.size(), 3u);
}

const std::string kPacker = std::string(VEXA_BINARY_DIR) + "/tools/vxc-pack";

TEST_F(SystemCommandsTest, FileExtractWritesArchivedFilesInsideTheFolderOnly) {
    if (!std::filesystem::exists(kPacker)) GTEST_SKIP() << "build the tool_vxc-pack target first";
    // The archive list is process-wide, so it is reset here to forget archives from an earlier
    // test, and again at the end because this test's folder is about to go.
    ArchiveListReset();
    dir.Write("pack/bonus.txt", "bonus bytes");
    // Packing with "pack" as the root stores the file as plain "bonus.txt", the name the script
    // asks for. The quotes keep a packer path with spaces as one word for the shell.
    const std::string command =
        "'" + kPacker + "' data01.vxc --root pack pack/bonus.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // With the source gone, the bytes of bonus.txt can only come from the archive.
    std::filesystem::remove_all("pack");

    EXPECT_EQ(Result("FileExistCheckFromVXC", {std::string("bonus.txt")}), 1);
    EXPECT_EQ(Result("FileExistCheck", {std::string("bonus.txt")}), 0);
    EXPECT_EQ(Result("FileExtract", {std::string("bonus.txt")}), 1);
    EXPECT_EQ(dir.Read("bonus.txt"), "bonus bytes");
    EXPECT_EQ(Result("FileExistCheck", {std::string("bonus.txt")}), 1);
    // The second argument names the file to write; without it the archived name is used, as in the
    // call above.
    EXPECT_EQ(Result("FileExtract", {std::string("bonus.txt"), std::string("copy.txt")}), 1);
    EXPECT_EQ(dir.Read("copy.txt"), "bonus bytes");

    // The source is valid in each call, so a 0 can only come from the target. The first and third
    // both lead one level above the folder, which is where the check after the loop looks.
    for (const char* outside : {"..\\escaped.txt", "/tmp/escaped.txt", "a\\..\\..\\escaped.txt"})
        EXPECT_EQ(Result("FileExtract", {std::string("bonus.txt"), std::string(outside)}), 0)
            << outside;
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escaped.txt"));
    EXPECT_EQ(Result("FileExtract", {std::string("bonus.txt"), std::string(3000, 'a')}), 0);
    // The dialog cancelled (nobody to answer it): nothing written.
    EXPECT_EQ(Result("FileExtractDialog", {std::string("bonus.txt"), std::string("d.txt")}), 0);
    EXPECT_FALSE(std::filesystem::exists("d.txt"));

    // A name only on disk is no archived file: the box, and 0.
    EXPECT_EQ(boxes.count(), 0u);
    // copy.txt is on disk from the earlier extraction but was never packed, so this shows that the
    // source is looked up in the archives alone. The box names the source, not the target c2.txt.
    EXPECT_EQ(Result("FileExtract", {std::string("copy.txt"), std::string("c2.txt")}), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "ComponentFile Access Error");
    EXPECT_EQ(boxes.boxes()[0].text, "filename:copy.txt\n");
    EXPECT_FALSE(std::filesystem::exists("c2.txt"));
    ArchiveListReset();
}

}  // namespace
}  // namespace vexa
