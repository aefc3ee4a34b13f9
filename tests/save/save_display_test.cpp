// The save slot display: real slot files drawn onto a layer, the date text,
// damaged files, and the forms of the display commands.
#include "save/save_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/lock_order.h"
#include "graphics/compositor.h"
#include "graphics/graphic_layer.h"
#include "graphics/image_load.h"
#include "graphics/layer_list_state.h"
#include "save/save_fixture.h"
#include "save/save_slots.h"

namespace vexa::test {
namespace {

// Surface pixels are 0x00RRGGBB; the fills take a script's colour, red in
// the low byte.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kBackground = 0x204060;
// Swaps the red and blue bytes and keeps green in place, so 0x204060 becomes 0x604020. Applying it
// twice gives the first value back, which is why one function serves both directions. The top byte
// is dropped.
constexpr uint32_t ScriptColor(uint32_t pixel) {
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}

// A script argument: an integer or a text.
struct Arg {
    // Left implicit so that a braced list such as {1, 2, "%d", 14} turns into arguments without
    // naming the type. A literal 0 is an exact match for the integer form, so it is not taken as a
    // null text.
    Arg(int32_t v) : value(v) {}  // NOLINT: arguments read as a script writes them
    // The text is copied into the string, so the argument stays usable after the caller's pointer
    // is gone. The value stays 0.
    Arg(const char* t) : text(true), string(t) {}
    bool text = false;
    int32_t value = 0;
    std::string string;
};

// The local file time of a calendar date, as the file times are given.
uint64_t LocalFileTime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    // The date is counted as if it were UTC and no time zone is applied, so the result holds the
    // wall-clock fields themselves. The expected texts therefore don't depend on the zone of the
    // machine.
    const sys_days days{std::chrono::year{year} / std::chrono::month{month} /
                        std::chrono::day{day}};
    const int64_t s = duration_cast<seconds>(days.time_since_epoch()).count() + hour * 3600 +
                      minute * 60 + second;
    // File times count 100 ns steps from 1601 and the seconds above count from 1970, so the
    // constant moves the origin. A date before 1970 gives a negative count, but the unsigned sum
    // wraps back to the right value.
    return 116444736000000000ull + static_cast<uint64_t>(s) * 10000000ull;
}

// Sets a file's last-write time to a local date and time.
void LastWriteSet(const std::string& path, int year, int month, int day, int hour, int minute) {
    // The C calendar fields have their own origins: 2024 is stored as 124 and March as 2.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // A negative value makes mktime work out for itself whether daylight saving time applies on
    // that date. A fixed 0 or 1 could shift the hour that the display later shows.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    // The file system library takes times of its own clock, whose origin may differ from the
    // system clock, so the time is converted first.
    std::filesystem::last_write_time(
        path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
}

// Hooks a 640 x 480 layer list into the engine, so that the display commands have something to
// draw into. The tests run commands by name through Call or Create and then inspect the sprites,
// or compose the list and read single pixels.
class SaveDisplayTest : public SaveTest {
  protected:
    SaveDisplayTest() {
        list.screenWidth = 640;
        list.screenHeight = 480;
        list.system = system.get();
        // The engine gets a plain pointer to a member of this fixture, so the list must stay in
        // place for as long as the pointer is set.
        LayerListStateOf(*engine).layerList = &list;
    }
    // The list is destroyed before the base class with its engine, so the pointer is taken out
    // first and can't dangle during the teardown.
    ~SaveDisplayTest() override { LayerListStateOf(*engine).layerList = nullptr; }

    // Looks the command up by name in the binding table and runs its handler just as a script
    // would. An unknown name is reported as a failure and gives null.
    std::unique_ptr<Value> Call(const char* name, const std::vector<Arg>& args) {
        ScriptArguments a;
        // The items below point into these strings and integers. The copy lives in the fixture, so
        // the pointers stay good after this function returns, until the next call replaces them.
        args_ = args;
        for (size_t i = 0; i < args_.size(); ++i) {
            if (args_[i].text) {
                a.items[i].kind = ScriptArgumentKind::kText;
                a.items[i].text = args_[i].string.c_str();
            } else {
                a.items[i].kind = ScriptArgumentKind::kInteger;
                a.items[i].cell = &args_[i].value;
            }
        }
        for (const CommandBinding& b : SaveDisplayCommands())
            if (std::string(b.name) == name)
                return b.handler(*engine, static_cast<int>(args_.size()), a);
        ADD_FAILURE() << "no command " << name;
        return nullptr;
    }
    // The four arguments are the layer number, the slot and the layer's x and y. The result is 1
    // for a drawn slot and 0 for a refused one; -1 means that the command gave no value, so it
    // can't be mistaken for either.
    int32_t Create(std::vector<Arg> args) {
        std::unique_ptr<Value> v = Call("GraphicCreateSaveData", args);
        EXPECT_TRUE(v && v->kind == kValueInteger);
        return v ? v->integer : -1;
    }
    SaveDisplayState& Display() { return SaveDisplayStateOf(*engine); }

    // Writes slot n with a comment, then gives it a thumbnail whose left
    // half is red and right half blue, at the current thumbnail size.
    void SlotWrite(int32_t n, const char* comment) {
        // The slot file has to exist first, since the thumbnail is put into it afterwards. A
        // failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(SaveDataWriteSlotComment(n, *engine, comment));
        Surface picture;
        // Twice the default 80 x 60 in both directions, so the seam at column 80 falls exactly on
        // column 40 of the stored thumbnail.
        ASSERT_TRUE(SurfaceCreate(picture, 160, 120, 32));
        SurfaceFillRect(picture, SurfaceRect{0, 0, 80, 120}, ScriptColor(kRed));
        SurfaceFillRect(picture, SurfaceRect{80, 0, 160, 120}, ScriptColor(kBlue));
        std::vector<uint8_t> bmp;
        ASSERT_TRUE(SurfaceSaveBmp(picture, bmp));
        WriteFile("halves.bmp", bmp);
        ASSERT_TRUE(
            SaveDataFileThumbnailChange(*engine, SaveDataFileName(*system, n), "halves.bmp"));
    }

    // The sprites of a layer, holes left out.
    static std::vector<Sprite*> Sprites(GraphicLayer& layer) {
        // The pointers are borrowed from the layer, which owns the sprites. They come in index
        // order, so the tests can expect the thumbnail first. Fetch them anew after a further
        // Create on the same layer.
        std::vector<Sprite*> out;
        for (int32_t i = 0; i < layer.spriteCount; ++i)
            if (layer.sprites[i]) out.push_back(layer.sprites[i].get());
        return out;
    }
    // Gives the first sprite in index order whose whole text matches, or null. The hasString test
    // keeps picture sprites and single-character sprites out of the comparison.
    static Sprite* StringSprite(GraphicLayer& layer, const std::string& text) {
        for (Sprite* s : Sprites(layer))
            if (s->hasString && s->string == text) return s;
        return nullptr;
    }

    // The whole list composed over a plain background.
    std::unique_ptr<Surface> Compose() {
        auto target = std::make_unique<Surface>();
        EXPECT_TRUE(SurfaceCreate(*target, 640, 480, 32));
        // A known colour everywhere makes pixels that no sprite touched recognisable.
        SurfaceFill(*target, ScriptColor(kBackground));
        GraphicLayerListDrawAllLocked(list, *target, SurfaceRect{0, 0, 640, 480});
        return target;
    }
    static uint32_t Pixel(const Surface& s, int32_t x, int32_t y) {
        // Rows are stored from the bottom up, so y = 0 is the last row in memory. On the 480-row
        // screen, (105, 55) is read at index 424 * 640 + 105. The mask drops the top byte, which
        // holds no colour.
        return s.color[static_cast<size_t>(s.height - 1 - y) * s.width + x] & 0xFFFFFF;
    }

    GraphicLayerList list;
    std::vector<Arg> args_;
};

TEST_F(SaveDisplayTest, DrawsThumbnailDateAndBothCommentsAtTheDefaultPlaces) {
    // The index text is stored in the save and comes back as the first comment; the text given to
    // SlotWrite becomes the second.
    engine->indexText = std::make_unique<std::string>("Chapter 2");
    SlotWrite(1, "At the station");
    // This has to follow SlotWrite, because writing the file would set its time to now.
    LastWriteSet("savedata.001", 2024, 3, 9, 13, 5);

    EXPECT_EQ(1, Create({20, 1, 100, 50}));
    GraphicLayer* layer = list.Find(20);
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(1, layer->visible);
    EXPECT_EQ(100.0, layer->x);
    EXPECT_EQ(50.0, layer->y);

    // The thumbnail: kind 6, at (5, 5), the whole 80 x 60 picture, shown.
    const std::vector<Sprite*> sprites = Sprites(*layer);
    // The thumbnail and three texts. The size is asserted because the next line indexes the
    // vector.
    ASSERT_EQ(4u, sprites.size());
    const Sprite& thumb = *sprites[0];
    EXPECT_EQ(kSpriteOwnImage, thumb.kind);
    EXPECT_EQ(1, thumb.visible);
    EXPECT_EQ(5, thumb.x);
    EXPECT_EQ(5, thumb.y);
    EXPECT_EQ(80, thumb.width);
    EXPECT_EQ(60, thumb.height);

    const struct {
        const char* text;
        int32_t x, y;
    } texts[] = {{"2024/03/09 13:05", 140, 5}, {"Chapter 2", 140, 25}, {"At the station", 140, 45}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        Sprite* s = StringSprite(*layer, t.text);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, s->visible);
        EXPECT_EQ(t.x, s->x);
        EXPECT_EQ(t.y, s->y);
        // The base font slot, colour and effect, which hold here because no font command has run.
        EXPECT_EQ(9, s->fontSlot);
        EXPECT_EQ(0x303030u, s->color);
        EXPECT_EQ(2, s->effect);
    }

    // On screen: the thumbnail's halves at layer + sprite position, and the
    // date's glyphs in the base colour inside the date sprite only.
    const std::unique_ptr<Surface> shot = Compose();
    const Surface& screen = *shot;
    // The layer is at (100, 50) and the thumbnail at (5, 5) inside it, so its first pixel is (105,
    // 55). Columns 0 to 39 are red and 40 to 79 are blue.
    EXPECT_EQ(kRed, Pixel(screen, 105, 55));
    EXPECT_EQ(kRed, Pixel(screen, 105 + 39, 55 + 59));
    EXPECT_EQ(kBlue, Pixel(screen, 105 + 40, 55));
    EXPECT_EQ(kBlue, Pixel(screen, 105 + 79, 55 + 59));
    // One pixel outside the left, right and bottom edges must still be background, which pins the
    // drawn size to 80 x 60.
    EXPECT_EQ(kBackground, Pixel(screen, 104, 55));
    EXPECT_EQ(kBackground, Pixel(screen, 105 + 80, 55));
    EXPECT_EQ(kBackground, Pixel(screen, 105, 55 + 60));
    const Sprite& date = *StringSprite(*layer, "2024/03/09 13:05");
    int inked = 0;
    // The date sprite starts at 100 + 140 = 240 across and 50 + 5 = 55 down. The colour 0x303030
    // reads the same in both byte orders, so it is compared without a swap.
    for (int32_t y = 0; y < date.height; ++y)
        for (int32_t x = 0; x < date.width; ++x)
            inked += Pixel(screen, 240 + x, 55 + y) == 0x303030u;
    // A low limit rather than an exact count, since the number of fully inked pixels depends on
    // the font's glyph shapes.
    EXPECT_GT(inked, 20);
}

TEST_F(SaveDisplayTest, PartsFontsAndPlacesFollowTheSettings) {
    engine->indexText = std::make_unique<std::string>("Index");
    SlotWrite(2, "Comment");
    // A value that differs from the effects used below, so a drawing that failed to put it back
    // would show at the end.
    system->DefaultFontEffect = 3;

    // Sets the base to font 4, effect 1 and colour 0x0000FF. The first comment takes the base
    // effect and colour from here, the second the base font.
    Call("SaveDataDisplaySetToFont", {4, 1, 0x0000FF});
    Call("SaveDataDisplaySetToComment1Font", {6});                // effect and colour: base
    Call("SaveDataDisplaySetToComment2Font", {-5, 4, 0x00FF00});  // font: base
    Call("SaveDataDisplaySetToComment1", {10, 70, 999});
    Call("SaveDataDisplaySetToComment2", {12, 90, 1});
    // No argument switches the date off, and a lone argument does the same for the thumbnail on
    // the next line. That leaves the two comment bits.
    Call("SaveDataDisplaySetToDate", {});
    Call("SaveDataDisplaySetToGraphic", {7});
    EXPECT_EQ(kSaveDisplayComment1 | kSaveDisplayComment2, Display().parts);

    ASSERT_EQ(1, Create({3, 2, 0, 0}));
    GraphicLayer& layer = *list.Find(3);
    ASSERT_EQ(2u, Sprites(layer).size());  // no thumbnail, no date
    Sprite* c1 = StringSprite(layer, "Index");
    Sprite* c2 = StringSprite(layer, "Comment");
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(10, c1->x);
    EXPECT_EQ(70, c1->y);
    EXPECT_EQ(6, c1->fontSlot);
    EXPECT_EQ(1, c1->effect);
    EXPECT_EQ(0x0000FFu, c1->color);
    EXPECT_EQ(12, c2->x);
    EXPECT_EQ(90, c2->y);
    EXPECT_EQ(4, c2->fontSlot);
    // Effect 4 is the second comment's own, while the first one above shows the base effect 1.
    EXPECT_EQ(4, c2->effect);
    EXPECT_EQ(0x00FF00u, c2->color);
    // The default effect is the base effect only while the slot is drawn.
    EXPECT_EQ(3, system->DefaultFontEffect.load());

    // Switched on again, the thumbnail comes back at its new place.
    Call("SaveDataDisplaySetToGraphic", {30, 40, 1});
    // Drawing into layer 3 again replaces what it held: three sprites are expected, not the two
    // earlier ones plus three.
    ASSERT_EQ(1, Create({3, 2, 0, 0}));
    const std::vector<Sprite*> again = Sprites(*list.Find(3));
    ASSERT_EQ(3u, again.size());
    EXPECT_EQ(kSpriteOwnImage, again[0]->kind);
    EXPECT_EQ(30, again[0]->x);
    EXPECT_EQ(40, again[0]->y);
}

TEST_F(SaveDisplayTest, ALargerThumbnailSizeIsWrittenByNewSavesAndScalesOldOnes) {
    SlotWrite(1, "old");  // 80 x 60
    // The third and fourth arguments are the thumbnail size. It is set after slot 1 was written,
    // so that file keeps its 80 x 60 picture while slot 2 is written at 120 x 90.
    Call("SaveDataDisplaySetToGraphic", {5, 5, 120, 90});
    ASSERT_TRUE(SaveDataWriteSlot(2, *engine));

    std::vector<uint8_t> bmp;
    // Reads the picture out of slot 2 itself, so the check is on the stored size and not on one
    // scaled for display.
    ASSERT_TRUE(SaveDataThumbnailGet(*system, 2, &bmp));
    Surface fresh;
    ASSERT_TRUE(SurfaceLoadFromMemory(fresh, bmp.data(), bmp.size()));
    EXPECT_EQ(120, fresh.width);
    EXPECT_EQ(90, fresh.height);

    // Slot 1 is the old file. Its picture is enlarged by 1.5, which moves the seam from column 40
    // to column 60.
    ASSERT_EQ(1, Create({4, 1, 0, 0}));
    const Sprite& thumb = *Sprites(*list.Find(4))[0];
    EXPECT_EQ(120, thumb.width);
    EXPECT_EQ(90, thumb.height);
    const std::unique_ptr<Surface> shot = Compose();
    const Surface& screen = *shot;
    EXPECT_EQ(kRed, Pixel(screen, 5, 5));
    // The samples at columns 55 and 65 keep five pixels away from the seam at 60, so the result
    // doesn't depend on how the scaling treats the edge.
    EXPECT_EQ(kRed, Pixel(screen, 5 + 55, 5 + 89));
    EXPECT_EQ(kBlue, Pixel(screen, 5 + 65, 5));
    EXPECT_EQ(kBlue, Pixel(screen, 5 + 119, 5 + 89));
    EXPECT_EQ(kBackground, Pixel(screen, 5 + 120, 5));
}

TEST_F(SaveDisplayTest, Comment1StartsAtTheConfiguredByte) {
    // Two double-byte characters ("第一") before the rest.
    engine->indexText = std::make_unique<std::string>("\x91\xe6\x88\xea Part");
    ASSERT_TRUE(SaveDataWriteSlot(1, *engine));
    // The index text is 9 bytes: two characters of two bytes and the five bytes of " Part". Start
    // 4 skips both characters, a negative start counts as 0, and a start of 9 or more leaves
    // nothing to show.
    const struct {
        int32_t start;
        const char* shown;  // null: no Comment1 sprite
    } cases[] = {{4, " Part"},
                 {0, "\x91\xe6\x88\xea Part"},
                 {-3, "\x91\xe6\x88\xea Part"},
                 {9, nullptr},
                 {1000, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // The setting is changed between draws of the same file, so the cut happens when the slot
        // is drawn and not when it is saved.
        system->SaveDataIndexCommentStartLength = c.start;
        ASSERT_EQ(1, Create({1, 1, 0, 0}));
        GraphicLayer& layer = *list.Find(1);
        int strings = 0;
        // By default the first comment sits at y 25, between the date at 5 and the second comment
        // at 45, so this counts its sprites alone.
        for (Sprite* s : Sprites(layer)) strings += s->hasString && s->y == 25;
        if (c.shown) {
            EXPECT_NE(nullptr, StringSprite(layer, c.shown));
            EXPECT_EQ(1, strings);
        } else {
            EXPECT_EQ(0, strings);
        }
    }
}

TEST_F(SaveDisplayTest, Comment2WrapsInItsRectangleAndEndsWithAnEllipsis) {
    // Four 24-pixel characters a line, two lines.  "。" may not start a
    // line: it stays at the end of the first one.
    SlotWrite(1,
              "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x81\x42\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf");
    // Four arguments give left, top, right and bottom, and the text starts at the top left corner.
    // The width 260 - 140 = 120 holds four characters and a fifth 24-pixel cell for a hung mark or
    // the ellipsis; the height of 49 holds two lines of 24.
    Call("SaveDataDisplaySetToComment2", {140, 45, 260, 94});

    ASSERT_EQ(1, Create({2, 1, 0, 0}));
    GraphicLayer& layer = *list.Find(2);
    std::vector<Sprite*> chars;
    // A wrapped comment becomes one sprite for each character, without hasString. The date is a
    // single string sprite and is left out by that test.
    for (Sprite* s : Sprites(layer))
        if (s->kind == kSpriteText && !s->hasString) chars.push_back(s);
    struct Place {
        const char* ch;
        int32_t x, y;
    };
    // Ten characters go in and ten sprites come out: the tenth would be the fifth of the second
    // line, so the ellipsis takes its place at 236.
    const Place expected[] = {
        {"\x82\xa0", 140, 45}, {"\x82\xa2", 164, 45}, {"\x82\xa4", 188, 45},
        {"\x82\xa6", 212, 45}, {"\x81\x42", 236, 45},  // hung at the line's end
        {"\x82\xa8", 140, 69}, {"\x82\xa9", 164, 69}, {"\x82\xab", 188, 69},
        {"\x82\xad", 212, 69}, {"\x81\x63", 236, 69},  // the ellipsis where it was full
    };
    // The loop indexes both sequences with one counter, so unequal lengths must stop the test
    // here.
    ASSERT_EQ(std::size(expected), chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(expected[i].ch, chars[i]->character.data());
        EXPECT_EQ(expected[i].x, chars[i]->x);
        EXPECT_EQ(expected[i].y, chars[i]->y);
        EXPECT_EQ(9, chars[i]->fontSlot);
        EXPECT_EQ(0x303030u, chars[i]->color);
        EXPECT_EQ(1, chars[i]->visible);
    }
    // The layer's own text rectangle and pen are as they were; the last
    // position stays just after the ellipsis.
    EXPECT_EQ(0, layer.textRect.right);
    EXPECT_EQ(0, layer.penX);
    EXPECT_EQ(0, layer.penY);
    // The ellipsis starts at 236 and is 24 wide, so the last position is 260, the right edge of
    // the rectangle.
    EXPECT_EQ(260, layer.lastX);
    EXPECT_EQ(69, layer.lastY);

    // A comment that fits has no ellipsis.
    ASSERT_TRUE(SaveDataSlotCommentChange(*system, 1, "\x82\xa0\x82\xa2"));
    ASSERT_EQ(1, Create({2, 1, 0, 0}));
    int count = 0;
    for (Sprite* s : Sprites(*list.Find(2))) {
        if (s->kind != kSpriteText || s->hasString) continue;
        ++count;
        EXPECT_STRNE("\x81\x63", s->character.data());
    }
    // Shows that the loop really met the two characters; with no sprites the ellipsis check would
    // pass without testing anything. It also shows that the ten earlier characters are gone.
    EXPECT_EQ(2, count);
}

// The cases spell out the selectors: 1 is the year, 2 its last two digits, 3 the month, 4 the day,
// 11 the hour on a 12-hour clock, 12 the hour of 24, 13 the minute and 14 the second. At 13:05,
// selector 11 gives 1; at 00:07 it gives 0, not 12.
TEST_F(SaveDisplayTest, DateTextFromFormatAndSelectors) {
    const uint64_t march9 = LocalFileTime(2024, 3, 9, 13, 5, 42);
    const uint64_t midnight = LocalFileTime(1999, 12, 31, 0, 7, 0);
    // Integer conversions consume the selectors from left to right, and flags, width, precision
    // and base work as in printf: the year 2024 under "%x" is "7e8" and day 9 under "%5d" gets
    // four leading spaces.
    const struct {
        uint64_t time;
        const char* format;
        std::vector<int32_t> selectors;
        const char* text;
    } cases[] = {
        {march9, kSaveDisplayDateFormat, {1, 3, 4, 12, 13}, "2024/03/09 13:05"},
        {march9, "%2.2d%2.2d%2.2d", {2, 3, 4}, "240309"},
        {march9, "%d:%d", {11, 13}, "1:5"},
        {march9, "%02d sec", {14, 0, 1}, "42 sec"},  // the list ends at its first 0
        {midnight, "%d %d %d", {11, 12, 2}, "0 0 99"},
        {march9, "[%d][%d]", {7}, "[0][0]"},           // unknown selector, then past the list
        {march9, "%s%n%p %d%%", {1}, "%s%n%p 2024%"},  // only integer conversions take values
        {march9, "%x %o %5d|%-4d|", {1, 3, 4, 13}, "7e8 3     9|5   |"},
        {march9, "ab%cdef", {0}, "ab"},  // "%c" of 0 ends the text
        {march9, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", std::vector<int32_t>(20, 3),
         "3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 0"},                               // 16 selectors at most
        {uint64_t{1} << 63, kSaveDisplayDateFormat, {1, 3, 4, 12, 13}, ""},  // no calendar date
        {0, kSaveDisplayDateFormat, {1, 3, 4, 12, 13}, "1601/01/01 00:00"},  // the first one
        {march9, "", {1}, ""},
        {march9, "trailing %", {1}, "trailing %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.text, SaveDisplayDateText(c.time, c.format, c.selectors));
    }
    // A width from a script never makes the text longer than 255 bytes.
    const std::string wide =
        SaveDisplayDateText(march9, "%999999999d%d", std::vector<int32_t>{1, 3});
    // The padding of the first number uses up the whole limit, so nothing of the second one
    // appears.
    EXPECT_EQ(255u, wide.size());
    // The limit holds for plain text as well: 400 characters are cut to 255.
    EXPECT_EQ(255u,
              SaveDisplayDateText(march9, std::string(400, 'x'), std::vector<int32_t>{1}).size());
}

TEST_F(SaveDisplayTest, ASlotThatCannotBeReadLeavesTheLayerAndADamagedOneShowsWhatItHolds) {
    SlotWrite(1, "good");
    // The undamaged bytes are kept, and the damaged variants below are changed copies of them.
    const std::vector<uint8_t> good = ReadFile("savedata.001");
    {
        // The lock covers just the making of the layer and is released at the end of the block,
        // before the commands run.
        FrameLockGuard hold;
        list.Create(6)->MoveTo(7, 8);
    }
    EXPECT_EQ(0, Create({6, 77, 100, 100}));  // no such slot
    // A directory under the slot's name exists but can't be read as a file, unlike slot 77, for
    // which there is nothing at all.
    std::filesystem::create_directory("savedata.005");
    EXPECT_EQ(0, Create({6, 5, 100, 100}));  // not a file
    // It has to go, because the loop below writes a real file under the same name.
    std::filesystem::remove("savedata.005");
    GraphicLayer* before = list.Find(6);
    ASSERT_NE(nullptr, before);
    // The layer was put at (7, 8) and both refused calls asked for (100, 100), so an x of 7 shows
    // that they didn't move it.
    EXPECT_EQ(7.0, before->x);
    EXPECT_EQ(0, before->spriteCount);

    // A file that opens is drawn whatever its header says: the fields that
    // lie inside it are shown, the others are left out.
    auto withField = [&](size_t field, uint32_t value) {
        std::vector<uint8_t> b = good;
        SetU32(b, field, value);
        return b;
    };
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    std::vector<uint8_t> badThumb = good;
    const uint32_t at = U32(good, kSaveFieldThumbnailOffset);
    // Keeps the two bytes "BM" and overwrites the 18 after them. The thumbnail still lies inside
    // the file, but its bitmap header no longer makes sense, so decoding is what fails.
    std::fill(badThumb.begin() + at + 2, badThumb.begin() + at + 20, 0xFF);
    // The two flags say which parts must still appear. Damage to one field takes away its own part
    // and not the other; the file without a full header loses both.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool thumbnail;
        bool comment;
    } opened[] = {
        {"empty", {}, false, false},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 40), false,
         false},
        {"not a save", badMagic, true, true},
        {"thumbnail past the end", withField(kSaveFieldThumbnailSize, 1u << 30), false, true},
        {"thumbnail does not decode", badThumb, false, true},
        {"comment outside the file", withField(kSaveFieldCommentOffset, 0xFFFFFF00u), true, false},
        {"comment without its NUL", withField(kSaveFieldCommentLength, 0xFFFFFFFFu), true, true},
    };
    for (const auto& c : opened) {
        SCOPED_TRACE(c.what);
        WriteFile("savedata.005", c.bytes);
        ASSERT_EQ(1, Create({6, 5, 30, 40}));
        GraphicLayer& layer = *list.Find(6);
        EXPECT_EQ(30.0, layer.x);
        EXPECT_EQ(1, layer.visible);
        // The thumbnail sprite is made even when there is no picture. It then has width 0, so the
        // sprite order stays the same.
        const Sprite& thumb = *Sprites(layer)[0];
        EXPECT_EQ(kSpriteOwnImage, thumb.kind);
        EXPECT_EQ(c.thumbnail ? 80 : 0, thumb.width);
        EXPECT_EQ(c.comment, StringSprite(layer, "good") != nullptr);
        int dates = 0;
        // The thumbnail is at y 5 too, so hasString is needed to count the date alone.
        for (Sprite* s : Sprites(layer)) dates += s->hasString && s->y == 5;
        EXPECT_EQ(1, dates);  // the file's date
        Compose();            // drawing an empty thumbnail is safe
    }
}

TEST_F(SaveDisplayTest, CommandFormsAndBadArguments) {
    // Other argument counts than four draw nothing.
    SlotWrite(1, "c");
    for (const std::vector<Arg>& args :
         {std::vector<Arg>{}, std::vector<Arg>{1, 1, 0}, std::vector<Arg>{1, 1, 0, 0, 0}}) {
        EXPECT_EQ(0, Create(args));
        // A refused call must not even create the layer.
        EXPECT_EQ(nullptr, list.Find(1));
    }
    LayerListStateOf(*engine).layerList = nullptr;
    EXPECT_EQ(0, Create({1, 1, 0, 0}));  // no run to draw into
    // Put back at once, since the later calls in this test draw again.
    LayerListStateOf(*engine).layerList = &list;

    // A reference to the engine's own settings, so it shows the effect of each command that
    // follows. The steps build on one another and their order matters.
    SaveDisplayState& d = Display();
    Call("SaveDataDisplaySetToFont", {3});
    EXPECT_EQ(3, d.font);
    EXPECT_EQ(2, d.effect);
    EXPECT_EQ(0x303030u, d.color);
    Call("SaveDataDisplaySetToFont", {4, 5});
    EXPECT_EQ(4, d.font);
    EXPECT_EQ(5, d.effect);
    EXPECT_EQ(0x303030u, d.color);
    Call("SaveDataDisplaySetToComment2Font", {1, 2, -1});
    // The colour is kept as 32 unsigned bits, so -1 is stored as 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, d.comment2Color);

    Call("SaveDataDisplaySetToGraphic", {});
    EXPECT_FALSE(d.parts & kSaveDisplayThumbnail);
    Call("SaveDataDisplaySetToGraphic", {9, 8});
    EXPECT_TRUE(d.parts & kSaveDisplayThumbnail);
    EXPECT_EQ(9, d.thumbnailX);
    // Two arguments set the place and leave the size at its 80.
    EXPECT_EQ(80, SaveSlotStateOf(*engine).thumbnailWidth);
    // The third argument, 0, becomes the width. A negative height and a surplus fifth argument are
    // accepted as well.
    Call("SaveDataDisplaySetToGraphic", {9, 8, 0, -4, 99});
    EXPECT_EQ(0, SaveSlotStateOf(*engine).thumbnailWidth);
    EXPECT_EQ(1, Create({1, 1, 0, 0}));  // a size of nothing still draws safely
    // Saving has to succeed too while the thumbnail size is nothing.
    ASSERT_TRUE(SaveDataWriteSlot(2, *engine));

    Call("SaveDataDisplaySetToDate", {1, 2, "%d", 14, 13});
    EXPECT_EQ("%d", d.dateFormat);
    EXPECT_EQ(14, d.dateSelectors[0]);
    EXPECT_EQ(13, d.dateSelectors[1]);
    // The stored list ends with a 0, the same mark that ends it when the text is made.
    EXPECT_EQ(0, d.dateSelectors[2]);
    Call("SaveDataDisplaySetToDate", {3, 4, 55, 2});  // not a text: the format stays
    EXPECT_EQ("%d", d.dateFormat);
    EXPECT_EQ(3, d.dateX);
    EXPECT_TRUE(d.parts & kSaveDisplayDate);
    // The selectors are still read from the fourth argument on, although the third was no text.
    // The new list replaces 14 and 13, and its closing 0 hides the old second entry.
    EXPECT_EQ(2, d.dateSelectors[0]);
    EXPECT_EQ(0, d.dateSelectors[1]);
    // Stores 14 and 13 again, so the next call, which has a format but no selectors, can be seen
    // to leave them alone.
    Call("SaveDataDisplaySetToDate", {1, 2, "%d", 14, 13});
    Call("SaveDataDisplaySetToDate", {5, 6, "%d/%d"});  // the selectors stay
    EXPECT_EQ(14, d.dateSelectors[0]);
    std::vector<Arg> many = {0, 0, "f"};
    for (int i = 1; i <= 20; ++i) many.push_back(i);
    Call("SaveDataDisplaySetToDate", many);
    // Of the twenty selectors offered the first sixteen are kept, so the last entry holds 16.
    EXPECT_EQ(16, d.dateSelectors[15]);
    Call("SaveDataDisplaySetToDate", {1});
    EXPECT_FALSE(d.parts & kSaveDisplayDate);

    Call("SaveDataDisplaySetToComment1", {1});
    EXPECT_FALSE(d.parts & kSaveDisplayComment1);
    Call("SaveDataDisplaySetToComment1", {7, 8, 9, 10, 11});
    EXPECT_TRUE(d.parts & kSaveDisplayComment1);
    EXPECT_EQ(7, d.comment1X);

    Call("SaveDataDisplaySetToComment2", {10, 20, 30, 40});
    EXPECT_EQ(30, d.comment2Clip.right);
    EXPECT_EQ(10, d.comment2X);
    Call("SaveDataDisplaySetToComment2", {1, 2, 3});
    EXPECT_TRUE(d.parts & kSaveDisplayComment2);
    // Three arguments give a place without a rectangle, so the one set before must be cleared.
    // Otherwise the comment would still be wrapped in it.
    EXPECT_EQ(0, d.comment2Clip.right);
    // Sets the rectangle again, so that the clearing by the empty form below can be seen.
    Call("SaveDataDisplaySetToComment2", {10, 20, 30, 40});
    Call("SaveDataDisplaySetToComment2", {});
    EXPECT_FALSE(d.parts & kSaveDisplayComment2);
    EXPECT_EQ(0, d.comment2Clip.right);

    // A clip rectangle with no room for a line still ends.
    Call("SaveDataDisplaySetToComment2", {50, 50, 40, 40});
    ASSERT_TRUE(SaveDataSlotCommentChange(*system, 1, "a long comment that never fits"));
    EXPECT_EQ(1, Create({1, 1, 0, 0}));
}

}  // namespace
}  // namespace vexa::test
