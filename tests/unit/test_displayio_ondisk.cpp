// OnDiskBitmap against BMP files written and decoded by PIL (python3-pil):
// every bit depth PIL writes (1, 8 with a palette, 4 and 8 quantised, 24,
// 32), plus 16-bit files PIL reads (5-5-5 without bit fields, 5-6-5 with
// bit fields after a 40-byte header). Each pixel, through its shader to
// RGB888, must be PIL's; for 16 bits PIL scales 5 bits where we shift, so
// there the top bits of each channel are compared. Then the files PIL
// refuses or that this reader rejects by design: a clear ValueError each.
#include <sstream>

#include "errors_test_env.h"
#include "python_oracle.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Compares OnDiskBitmap with PIL, then feeds it damaged headers. The script prints one line per
// picture: name, width, height, the BMP file in hex and PIL's decoded RGB bytes in hex. The first
// test turns the file back into bytes, wraps them in a BytesIO, constructs the bitmap and compares
// it pixel by pixel. The second needs no Python: it builds small files field by field and checks
// the exact error text.
const char *const ORACLE = R"PY(
import io, struct, sys
from PIL import Image

def picture(size):
    im = Image.new("RGB", size)
    im.putdata([((x * 37) & 255, (y * 53) & 255, ((x + y) * 11) & 255)
                for y in range(size[1]) for x in range(size[0])])
    return im

def pil(mode, size):
    im = picture(size)
    if mode.startswith("Q"):
        im = im.quantize(int(mode[1:]))
    elif mode != "RGB":
        im = im.convert(mode)
    out = io.BytesIO()
    im.save(out, "BMP")
    return out.getvalue()

def sixteen(w, h, bitfields):
    stride = (w * 16 + 31) // 32 * 4
    pix = bytes((i * 29 + 7) & 255 for i in range(stride * h))
    masks = struct.pack("<III", 0xF800, 0x7E0, 0x1F) if bitfields else b""
    dib = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 16, 3 if bitfields else 0, len(pix), 2835, 2835, 0, 0)
    off = 54 + len(masks)
    return b"BM" + struct.pack("<IHHI", off + len(pix), 0, 0, off) + dib + masks + pix

cases = [("1", (13, 5)), ("L", (7, 3)), ("Q16", (9, 4)), ("Q200", (6, 6)), ("RGB", (5, 3)), ("RGBA", (4, 2))]
files = [(m, pil(m, s)) for m, s in cases] + [("555", sixteen(3, 4, False)), ("565", sixteen(5, 2, True))]
for name, data in files:
    im = Image.open(io.BytesIO(data)).convert("RGB")
    print(name, im.size[0], im.size[1], data.hex(), bytes(b for p in im.getdata() for b in p).hex())
)PY";

// Two digits make one byte, so "424d" gives 0x42, 0x4D. The i + 1 bound ignores an odd last digit,
// and std::stoi throws if a pair does not start with a hex digit.
std::vector<uint8_t> unhex(const std::string &s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The reader takes a file object, so the bytes are wrapped in an in-memory one and no file on disk
// is needed.
qv_obj_t stream_over(const std::vector<uint8_t> &data) {
    return qv_call_function_1(QV_OBJ_FROM_PTR(&qv_type_bytesio), qv_obj_new_bytes(data.data(), data.size()));
}

// Brings both kinds of shader to one form. With a palette the raw pixel is an index, checked
// against color_count before the lookup so that a bad index yields 0xBAD instead of reading past
// the table. Otherwise the raw value is already a colour, and the mask drops the bits above the 24
// of RGB.
uint32_t rgb888_at(displayio_ondiskbitmap_t *bmp, int16_t x, int16_t y) {
    uint32_t raw = common_hal_displayio_ondiskbitmap_get_pixel(bmp, x, y);
    if (qv_obj_is_type(bmp->pixel_shader, &displayio_palette_type)) {
        auto *palette = static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(bmp->pixel_shader));
        return raw < palette->color_count ? palette->colors[raw].rgb888 : 0xBAD;
    }
    return raw & 0xFFFFFF;
}

class DisplayOnDisk : public ErrorsHeapTest {};

TEST_F(DisplayOnDisk, EveryDepthReadsAsPILDecodes) {
    std::string output;
    // The script ignores its input file, so the input is empty.
    ASSERT_TRUE(run_python_oracle(ORACLE, "", &output)) << output;
    std::istringstream lines(output);
    std::string name, file_hex, pixels_hex;
    int width, height, cases = 0;
    // Extraction splits at whitespace, which works because neither the names nor the hex strings
    // contain a space. The loop ends at the first incomplete record.
    while (lines >> name >> width >> height >> file_hex >> pixels_hex) {
        SCOPED_TRACE(name);
        cases++;
        std::vector<uint8_t> file = unhex(file_hex), want = unhex(pixels_hex);
        auto *bmp = qv_obj_malloc(displayio_ondiskbitmap_t, &displayio_ondiskbitmap_type);
        ASSERT_EQ(raised_by([&] { common_hal_displayio_ondiskbitmap_construct(bmp, stream_over(file)); }),
                  "no exception");
        // Size mismatches stop the test, since width and height from the script also index the
        // expected pixels below.
        ASSERT_EQ(bmp->width, width);
        ASSERT_EQ(bmp->height, height);
        // The bits a 16-bit pixel holds: 5 of each channel (6 of green in 5-6-5).
        uint32_t keep = name == "555" ? 0xF8F8F8 : name == "565" ? 0xF8FCF8 : 0xFFFFFF;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                // PIL's pixels run row by row from the top, three bytes each: in the 13-wide
                // picture, pixel (2, 1) starts at byte 3 * (13 + 2) = 45.
                const uint8_t *p = &want[3 * size_t(y * width + x)];
                // Packs red, green and blue from the top down: the RGB picture's pixel (1, 1) is
                // 37, 53, 22 and becomes 0x253516.
                uint32_t expected = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                EXPECT_EQ(rgb888_at(bmp, int16_t(x), int16_t(y)) & keep, expected & keep)
                    << "at " << x << "," << y;
            }
        }
        // One column past the right edge and one row above the top: coordinates outside the
        // picture read as 0 and do not raise.
        EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(bmp, int16_t(width), 0), 0u);
        EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(bmp, 0, -1), 0u);
    }
    // Six pictures saved by PIL and two built by hand. Without this count, empty or truncated
    // script output would pass unnoticed.
    EXPECT_EQ(cases, 8);
}

// A 40-byte-header BMP of the given fields, followed by extra bytes.
std::vector<uint8_t> bmp_file(uint32_t header, uint16_t bits, uint32_t compression, uint32_t width, uint32_t height,
                              uint32_t colors, size_t extra) {
    // 54 is the 14-byte file header plus the 40-byte info header. The buffer does not grow with
    // the header argument, so a case claiming a larger header must supply the bytes through extra,
    // which are all zero.
    std::vector<uint8_t> f(54 + extra, 0);
    // BMP fields are little-endian, so the low byte goes first: put32(10, 54) stores 36 00 00 00
    // in hex.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            f[at + i] = uint8_t(v >> (8 * i));
        }
    };
    f[0] = 'B';
    f[1] = 'M';
    // The pixel data offset stays at 54 even when a palette or bit masks are meant to follow the
    // header.
    put32(10, 54);
    put32(14, header);
    put32(18, width);
    // Width and height are signed in the format but passed here as raw 32-bit patterns, so
    // uint32_t(-2) is stored as 0xFFFFFFFE, a height of -2.
    put32(22, height);
    f[26] = 1;
    f[28] = uint8_t(bits);
    f[29] = uint8_t(bits >> 8);
    put32(30, compression);
    put32(46, colors);
    return f;
}

// Takes the file by value, so the caller's vector keeps its length. Cutting to 40 ends the data
// inside the info header, which runs to byte 53.
std::vector<uint8_t> cut(std::vector<uint8_t> f, size_t n) {
    f.resize(n);
    return f;
}

TEST_F(DisplayOnDisk, HostileHeadersGiveAClearError) {
    // Each row is meant to break one thing. The short bit fields offer 4 of the 12 bytes that
    // three masks need, and the short palette offers 8 of the 12 that three colours need.
    struct {
        const char *what;
        std::vector<uint8_t> file;
        const char *error;
    } cases[] = {
        {"empty", {}, "ValueError: Invalid file"},
        {"not BM", {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
         "ValueError: Invalid file"},
        {"header cut short", cut(bmp_file(40, 24, 0, 1, 1, 0, 0), 40), "ValueError: Invalid file"},
        {"header size 64", bmp_file(64, 24, 0, 1, 1, 0, 64),
         "ValueError: Only Windows format, uncompressed BMP supported: given header size is 64"},
        {"OS/2 header", bmp_file(12, 24, 0, 1, 1, 0, 16), "ValueError: Invalid file"},
        {"RLE", bmp_file(40, 8, 1, 1, 1, 0, 16), "ValueError: Compressed BMP not supported"},
        {"0 bits", bmp_file(40, 0, 0, 1, 1, 0, 16), "ValueError: Invalid file"},
        {"40 bits", bmp_file(40, 40, 0, 1, 1, 0, 16), "ValueError: Invalid file"},
        {"12 bits", bmp_file(40, 12, 0, 1, 1, 0, 16), "ValueError: Invalid file"},
        {"width 2**31", bmp_file(40, 24, 0, 0x80000000u, 1, 0, 16), "ValueError: Invalid file"},
        {"top-down height", bmp_file(40, 24, 0, 1, uint32_t(-2), 0, 16), "ValueError: Invalid file"},
        {"bit fields cut short", bmp_file(40, 16, 3, 1, 1, 0, 4), "ValueError: Invalid file"},
        {"palette cut short", bmp_file(40, 8, 0, 1, 1, 3, 8), "ValueError: Unable to read color palette data"},
    };
    for (const auto &c : cases) {
        // A new object for each case, so nothing set by an earlier failed construct carries over.
        auto *bmp = qv_obj_malloc(displayio_ondiskbitmap_t, &displayio_ondiskbitmap_type);
        EXPECT_EQ(raised_by([&] { common_hal_displayio_ondiskbitmap_construct(bmp, stream_over(c.file)); }), c.error)
            << c.what;
    }
    // A colour count beyond what the bits hold is clamped, and pixel data
    // missing from the file reads as 0.
    std::vector<uint8_t> f = bmp_file(40, 1, 0, 9, 2, 0x40000001u, 8);
    auto *bmp = qv_obj_malloc(displayio_ondiskbitmap_t, &displayio_ondiskbitmap_type);
    ASSERT_EQ(raised_by([&] { common_hal_displayio_ondiskbitmap_construct(bmp, stream_over(f)); }), "no exception");
    // One bit per pixel allows two colours. The count 0x40000001 was picked up from the header
    // unchecked: times 4 bytes per entry it would wrap to 4 in 32 bits, so the clamp has to come
    // before any size is worked out.
    EXPECT_EQ(static_cast<displayio_palette_t *>(QV_OBJ_TO_PTR(bmp->pixel_shader))->color_count, 2u);
    EXPECT_EQ(common_hal_displayio_ondiskbitmap_get_pixel(bmp, 8, 0), 0u);
}

} // namespace
