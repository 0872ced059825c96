// The pixel layer of displayio below Python: rectangle operations, the
// conversion of RGB888 to every display format (our own formulas, so the
// expected values are worked out here from those rules by hand), the
// colour-space decoders, and a bitmap's dirty rectangle.
#include "errors_test_env.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

namespace {

// The explicit casts are needed because brace initialisation refuses to narrow an int. The null
// last member makes each result a list of one.
displayio_area_t area(int x1, int y1, int x2, int y2) {
    return {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2), nullptr};
}

// Leaves the link to the next area out, so a test that cares about chaining has to compare that
// pointer itself.
std::string str(const displayio_area_t &a) {
    return std::to_string(a.x1) + "," + std::to_string(a.y1) + "," + std::to_string(a.x2) + "," +
           std::to_string(a.y2);
}

TEST(DisplayArea, OverlapUnionAndTransform) {
    displayio_area_t out = area(0, 0, 0, 0);
    displayio_area_t a = area(0, 0, 10, 10), b = area(5, 5, 20, 20), far = area(30, 0, 40, 10);
    EXPECT_TRUE(displayio_area_compute_overlap(&a, &b, &out));
    EXPECT_EQ(str(out), "5,5,10,10");
    EXPECT_FALSE(displayio_area_compute_overlap(&a, &far, &out));
    // Right and bottom edges are exclusive: a ends before column 10 and this one starts there, so
    // they share an edge but no pixel.
    displayio_area_t touching = area(10, 0, 20, 10);
    EXPECT_FALSE(displayio_area_compute_overlap(&a, &touching, &out));
    // The union is the bounding box, so it also takes in columns 10 to 29, which neither input
    // covers.
    displayio_area_union(&a, &far, &out);
    EXPECT_EQ(str(out), "0,0,40,10");
    // Zero width makes this empty despite its height of 6. A plain minimum and maximum would give
    // 3,3,20,20, so an empty input has to be skipped.
    displayio_area_t empty = area(3, 3, 3, 9);
    displayio_area_union(&empty, &b, &out);
    EXPECT_EQ(str(out), "5,5,20,20");
    displayio_area_union(&b, &empty, &b); // out may be an input
    EXPECT_EQ(str(b), "5,5,20,20");
    displayio_area_t reversed = area(9, 8, 1, 2);
    displayio_area_canon(&reversed);
    EXPECT_EQ(str(reversed), "1,2,9,8");
    EXPECT_EQ(displayio_area_size(&reversed), 48u);
    // Mirroring within (10, 20)-(30, 60), then transposition about its origin.
    displayio_area_t whole = area(10, 20, 30, 60), part = area(12, 25, 15, 30);
    // Mirroring swaps the edges: x1 = 10 + 30 - 15 = 25 and x2 = 10 + 30 - 12 = 28. Transposing
    // swaps the offsets from the origin: x1 = 10 + (25 - 20) = 15 and y1 = 20 + (12 - 10) = 22.
    // The last case fixes the order: mirrored first to 25,50,28,55, then transposed to
    // 40,35,45,38.
    struct {
        bool mx, my, t;
        const char *want;
    } cases[] = {
        {false, false, false, "12,25,15,30"}, {true, false, false, "25,25,28,30"},
        {false, true, false, "12,50,15,55"},  {false, false, true, "15,22,20,25"},
        {true, true, true, "40,35,45,38"},
    };
    for (const auto &c : cases) {
        displayio_area_transform_within(c.mx, c.my, c.t, &part, &whole, &out);
        EXPECT_EQ(str(out), c.want) << c.mx << c.my << c.t;
    }
}

// Starts from a zeroed record, so a test switches on just the flags it is about.
_displayio_colorspace_t format(uint8_t depth) {
    _displayio_colorspace_t f = {};
    f.depth = depth;
    // The shift that leaves the top bits of an 8-bit luma: 7 for depth 1, 6 for depth 2, 4 for
    // depth 4. Capping the depth at 8 keeps it at 0 for 16 and more, where 8 - 16 would wrap round
    // in a uint8_t.
    f.grayscale_bit = uint8_t(8 - (depth < 8 ? depth : 8));
    f.pixels_in_byte_share_row = true;
    return f;
}

uint32_t convert(const _displayio_colorspace_t &f, uint32_t rgb, bool *opaque = nullptr, bool dither = false) {
    displayio_input_pixel_t in = {rgb, 0, 0, 0, 0, 0};
    // Neither start value is a result the tests expect by default: a conversion that stores
    // nothing shows up as 0xDEAD, and false in opaque can only come from the conversion.
    displayio_output_pixel_t out = {0xDEAD, true};
    displayio_convert_color(&f, dither, &in, &out);
    if (opaque != nullptr) {
        *opaque = out.opaque;
    }
    return out.pixel;
}

TEST(DisplayColour, EveryDepth) {
    _displayio_colorspace_t rgb565 = format(16);
    EXPECT_EQ(convert(rgb565, 0xFFFFFF), 0xFFFFu);
    // 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10, so the word is 2 << 11 | 13 << 5 | 10 =
    // 0x11AA.
    EXPECT_EQ(convert(rgb565, 0x123456), 0x11AAu); // 00010 010001 01010
    rgb565.reverse_bytes_in_word = true;
    // Red is 0xF800 before the two bytes change places.
    EXPECT_EQ(convert(rgb565, 0xFF0000), 0x00F8u);
    // Red and green keep three bits and blue two: 7 << 5 | 4 << 2 | 1 = 241.
    EXPECT_EQ(convert(format(8), 0xFF8040), 0xF1u);    // RGB332: 7, 4, 1
    EXPECT_EQ(convert(format(4), 0xFF8000), 0xCu);     // RGBD: red and green bits
    EXPECT_EQ(convert(format(24), 0x123456), 0x123456u);
    EXPECT_EQ(convert(format(32), 0x123456), 0x123456u);
    bool opaque = true;
    // The returned pixel is dropped on purpose; for an unsupported format the cleared opaque flag
    // is the result that counts.
    convert(format(2), 0x123456, &opaque); // colour at 2 bits: no such format
    EXPECT_FALSE(opaque);
    _displayio_colorspace_t grey1 = format(1);
    grey1.grayscale = true;
    EXPECT_EQ(grey1.grayscale_bit, 7);
    // The threshold lies between these two greys: 128 >> 7 = 1, while 127 >> 7 = 0.
    EXPECT_EQ(convert(grey1, 0x808080), 1u);
    EXPECT_EQ(convert(grey1, 0x7F7F7F), 0u);
    // Luma weights red above blue (BT.709): pure red is lighter than pure blue.
    _displayio_colorspace_t grey8 = format(8);
    grey8.grayscale = true;
    grey8.grayscale_bit = 0;
    // The three primaries give 54 + 182 + 19 = 255, exactly what white gives below, so the weights
    // lose nothing at full scale.
    EXPECT_EQ(convert(grey8, 0xFF0000), 54u);
    EXPECT_EQ(convert(grey8, 0x00FF00), 182u);
    EXPECT_EQ(convert(grey8, 0x0000FF), 19u);
    EXPECT_EQ(convert(grey8, 0xFFFFFF), 255u);
}

TEST(DisplayColour, HueAndAccentColours) {
    // Hue runs round a circle of 240 steps, 40 for each sixth. For 0xFF0080 blue is about half of
    // red, which puts it 20 steps before the wrap, at 220. Grey has no hue and reports 0, the same
    // as red, so hue alone cannot tell the two apart.
    struct {
        uint32_t rgb;
        uint8_t hue;
    } hues[] = {{0xFF0000, 0}, {0xFFFF00, 40}, {0x00FF00, 80}, {0x00FFFF, 120}, {0x0000FF, 160},
                {0xFF00FF, 200}, {0xFF0080, 220}, {0x808080, 0}};
    for (const auto &h : hues) {
        EXPECT_EQ(displayio_colorconverter_compute_hue(h.rgb), h.hue) << std::hex << h.rgb;
    }
    _displayio_colorspace_t tri = format(1);
    tri.tricolor = true;
    tri.tricolor_hue = 0;
    EXPECT_EQ(convert(tri, 0xFF0000), 1u); // the accent plane: red is set
    EXPECT_EQ(convert(tri, 0x0000FF), 0u);
    EXPECT_EQ(convert(tri, 0xFF00A0), 0u); // hue 215: 25 away from red
    // The distance is taken the short way round, 240 - 220 = 20. A plain difference of 220 would
    // reject this colour.
    EXPECT_EQ(convert(tri, 0xFF0080), 1u); // hue 220: near red across the wrap
    tri.grayscale = true;
    EXPECT_EQ(convert(tri, 0xFF0000), 0u); // the black-and-white plane: red is not black
    EXPECT_EQ(convert(tri, 0xFFFFFF), 1u);
    _displayio_colorspace_t four = format(2);
    four.fourcolor = true;
    four.tricolor_hue = 0;
    four.fourcolor_hue = 40;
    EXPECT_EQ(convert(four, 0xFF0000), 2u);
    EXPECT_EQ(convert(four, 0xFFFF00), 3u);
    // White has hue 0, like the first accent, yet must not become 2: lack of colour has to be
    // tested before the hue is matched.
    EXPECT_EQ(convert(four, 0xFFFFFF), 1u); // luma 255 >> 6 >> 1
    // Both formats are 4 bits deep but number their colours differently (red is 3 in one and 4 in
    // the other), so the flag and not the depth selects the mapping.
    _displayio_colorspace_t six = format(4), seven = format(4);
    six.sixcolor = true;
    seven.sevencolor = true;
    EXPECT_EQ(convert(six, 0xFF0000), 3u);
    EXPECT_EQ(convert(six, 0x00FF00), 6u);
    EXPECT_EQ(convert(six, 0xFFFFFF), 1u);
    EXPECT_EQ(convert(seven, 0xFF0000), 4u);
    EXPECT_EQ(convert(seven, 0xFFFF00), 5u);
    EXPECT_EQ(convert(seven, 0x202020), 0u);
}

TEST(DisplayColour, DitherIsDeterministic) {
    // noise(0, 0) = 1376312589 / 2**31 * 255 in single precision, truncated.
    EXPECT_EQ(displayio_dither_noise(0, 0), 163);
    for (uint32_t x = 0; x < 64; x++) {
        EXPECT_LT(displayio_dither_noise(x, x * 7), 255);
        // The noise depends on the coordinates alone. With hidden state, redrawing part of a
        // picture would give it a different pattern from before.
        EXPECT_EQ(displayio_dither_noise(x, 3), displayio_dither_noise(x, 3));
    }
    _displayio_colorspace_t rgb565 = format(16);
    // At (0, 0): red gets 163 & 7 = 3, too little to reach the next level of
    // 0x08; white stays white (clamped).
    EXPECT_EQ(convert(rgb565, 0x080000, nullptr, true) >> 11, 1u);
    EXPECT_EQ(convert(rgb565, 0xFFFFFF, nullptr, true), 0xFFFFu);
    // Depths of 8 and above add nothing.
    EXPECT_EQ(convert(format(8), 0x123456, nullptr, true), convert(format(8), 0x123456));
}

TEST(DisplayColour, InputDecoding) {
    // The 565 formats only shift up, so 31 becomes 0xF8. The 555 formats also repeat the top bits
    // below: 31 becomes 0xFF, and 16 becomes 128 + 4 = 0x84. For L8 just the low byte counts, so
    // the 0x12 in 0x1280 is dropped.
    struct {
        displayio_colorspace_t space;
        uint32_t in, rgb888;
    } cases[] = {
        {DISPLAYIO_COLORSPACE_RGB888, 0x123456, 0x123456},      {DISPLAYIO_COLORSPACE_RGB565, 0xFFFF, 0xF8FCF8},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, 0x00F8, 0xF80000}, {DISPLAYIO_COLORSPACE_BGR565, 0x001F, 0xF80000},
        {DISPLAYIO_COLORSPACE_RGB555, 0x7FFF, 0xFFFFFF},         {DISPLAYIO_COLORSPACE_RGB555, 0x4210, 0x848484},
        {DISPLAYIO_COLORSPACE_BGR555, 0x001F, 0xFF0000},         {DISPLAYIO_COLORSPACE_BGR555_SWAPPED, 0x1F00, 0xFF0000},
        {DISPLAYIO_COLORSPACE_L8, 0x1280, 0x808080},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(displayio_colorspace_to_rgb888(c.space, c.in), c.rgb888) << int(c.space) << " " << std::hex << c.in;
    }
}

class DisplayBitmap : public ErrorsHeapTest {};

TEST_F(DisplayBitmap, DirtyRectangleAndStorage) {
    displayio_bitmap_t bmp = {};
    common_hal_displayio_bitmap_construct(&bmp, 20, 10, 4);
    // The list is built without allocation: the bitmap links its own dirty_area in front of the
    // tail it is given. With nothing dirty the tail comes back as it is, here null.
    displayio_area_t *list = displayio_bitmap_get_refresh_areas(&bmp, nullptr);
    ASSERT_EQ(list, &bmp.dirty_area);
    EXPECT_EQ(str(*list), "0,0,20,10");
    displayio_bitmap_finish_refresh(&bmp);
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(&bmp, nullptr), nullptr);
    common_hal_displayio_bitmap_set_pixel(&bmp, 3, 4, 9);
    EXPECT_EQ(str(bmp.dirty_area), "3,4,4,5");
    // No refresh is finished in between, so the rectangle grows to hold both pixels: 3,4,4,5
    // joined with 7,1,8,2 is 3,1,8,5.
    common_hal_displayio_bitmap_set_pixel(&bmp, 7, 1, 2);
    displayio_area_t tail = area(0, 0, 1, 1);
    list = displayio_bitmap_get_refresh_areas(&bmp, &tail);
    EXPECT_EQ(str(*list), "3,1,8,5");
    EXPECT_EQ(list->next, &tail);
    // Clipped to the 20 by 10 bitmap this is 0,0,2,10; joined with the pending 3,1,8,5 it gives
    // 0,0,8,10.
    displayio_area_t outside = area(-5, -5, 2, 100);
    displayio_bitmap_set_dirty_area(&bmp, &outside);
    EXPECT_EQ(str(bmp.dirty_area), "0,0,8,10");
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&bmp, 3, 4), 9u);
    // Reads outside the bitmap give 0 instead of raising; 20 is the first column past the right
    // edge.
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&bmp, -1, 4), 0u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&bmp, 20, 4), 0u);
    displayio_bitmap_write_pixel(&bmp, 25, 0, 1); // ignored
    common_hal_displayio_bitmap_fill(&bmp, 0xA);
    // At 4 bits a word holds eight pixels, so the value is repeated eight times.
    EXPECT_EQ(bmp.data[0], 0xAAAAAAAAu);
    // The stride counts 32-bit words, rounded up: 80 bits need three.
    EXPECT_EQ(bmp.stride, 3); // 80 bits per row
}

TEST_F(DisplayBitmap, ReadOnlyAndBitDepths) {
    // Eight 1-bit pixels still take a whole word per row, hence four words for four rows.
    uint32_t words[4] = {0x00000081u, 0, 0, 0}; // the first byte: pixels 0 and 7
    displayio_bitmap_t glyph = {};
    common_hal_displayio_bitmap_construct_from_buffer(&glyph, 8, 4, 1, words, true);
    // The storage stays the caller's, so words has to outlive glyph.
    EXPECT_FALSE(glyph.data_alloc);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&glyph, 0, 0), 1u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&glyph, 6, 0), 0u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&glyph, 7, 0), 1u);
    EXPECT_EQ(displayio_bitmap_get_refresh_areas(&glyph, nullptr), nullptr);
    EXPECT_EQ(raised_by([&] { common_hal_displayio_bitmap_set_pixel(&glyph, 0, 0, 1); }), "RuntimeError: Read-only");
    EXPECT_EQ(raised_by([&] { common_hal_displayio_bitmap_fill(&glyph, 1); }), "RuntimeError: Read-only");
    // Each width here is not a power of two. The null buffer shows that the width is checked
    // before any data is touched.
    for (uint32_t bits : {3u, 5u, 6u, 7u, 12u}) {
        displayio_bitmap_t b = {};
        EXPECT_EQ(raised_by([&] { common_hal_displayio_bitmap_construct_from_buffer(&b, 4, 4, bits, nullptr, false); }),
                  "NotImplementedError: Invalid bits per value");
    }
    displayio_bitmap_t wide = {};
    common_hal_displayio_bitmap_construct(&wide, 3, 1, 32);
    // Shifting a 32-bit one by 32 is undefined in C++, so a full-width mask cannot come from the
    // usual (1 << bits) - 1.
    EXPECT_EQ(wide.bitmask, 0xFFFFFFFFu);
    // The top bit is set and all eight digits differ, so truncation or a sign error would change
    // the value read back.
    common_hal_displayio_bitmap_set_pixel(&wide, 2, 0, 0xFEDCBA98u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&wide, 2, 0), 0xFEDCBA98u);
}

TEST_F(DisplayBitmap, PaletteCacheFollowsTheFormat) {
    displayio_palette_t pal = {};
    common_hal_displayio_palette_construct(&pal, 2, false);
    common_hal_displayio_palette_set_color(&pal, 1, 0x808080);
    EXPECT_TRUE(displayio_palette_needs_refresh(&pal));
    _displayio_colorspace_t grey = format(1);
    grey.grayscale = true;
    displayio_input_pixel_t in = {1, 0, 0, 0, 0, 0};
    displayio_output_pixel_t out = {0, true};
    displayio_palette_get_color(&pal, &grey, &in, &out);
    EXPECT_EQ(out.pixel, 1u);
    grey.grayscale_bit = 6; // an e-paper pass changes the shift on the same record
    // The record's address is the same as in the first call. A cache keyed by the pointer alone
    // would return the old 1.
    displayio_palette_get_color(&pal, &grey, &in, &out);
    EXPECT_EQ(out.pixel, 0u); // 128 >> 6 = 2, masked to one bit
    in.pixel = 2; // beyond the palette: transparent
    displayio_palette_get_color(&pal, &grey, &in, &out);
    EXPECT_FALSE(out.opaque);
    // The converter's one-entry cache is keyed the same way.
    displayio_colorconverter_t cc = {};
    common_hal_displayio_colorconverter_construct(&cc, false, DISPLAYIO_COLORSPACE_RGB888);
    grey.grayscale_bit = 7;
    // A converter takes the colour itself as its input, where the palette took an index.
    in.pixel = 0x808080;
    out = {0, true};
    displayio_colorconverter_convert(&cc, &grey, &in, &out);
    EXPECT_EQ(out.pixel, 1u);
    grey.grayscale_bit = 6;
    displayio_colorconverter_convert(&cc, &grey, &in, &out);
    EXPECT_EQ(out.pixel, 0u);
    // This colour was converted just before and may still be cached, so transparency has to win
    // over a cache hit.
    common_hal_displayio_colorconverter_make_transparent(&cc, 0x808080);
    out = {0, true};
    displayio_colorconverter_convert(&cc, &grey, &in, &out);
    EXPECT_FALSE(out.opaque);
}

} // namespace
