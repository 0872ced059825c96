// bitmaptools' Python face: argument checks, then the tools of
// shared-module/bitmaptools. Every check raises before a pixel changes.
#include "shared-bindings/bitmaptools/__init__.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-module/bitmaptools/__init__.h"

// Turns Python calls into plain C values and passes them to the drawing code. All the wrappers but
// replace_color parse their arguments into an array indexed by a local enum; shared helpers then
// narrow the entries to bitmaps, pixel values, rectangles and optional indexes. A failed check
// raises instead of returning an error, so later lines in a wrapper can rely on the earlier ones.
// No state is kept between calls, and the wrappers return None, leaving their result in the
// bitmap. The two enums come first because alphablend and dither use their members as defaults.
TW_ENUM_VALUE(bitmaptools_blendmode, Normal, QV_QSTR_Normal, BITMAPTOOLS_BLENDMODE_NORMAL);
TW_ENUM_VALUE(bitmaptools_blendmode, Screen, QV_QSTR_Screen, BITMAPTOOLS_BLENDMODE_SCREEN);
static const qv_rom_map_elem_t bitmaptools_blendmode_locals_table[] = {
    TW_ENUM_ENTRY(bitmaptools_blendmode, Normal, QV_QSTR_Normal),
    TW_ENUM_ENTRY(bitmaptools_blendmode, Screen, QV_QSTR_Screen),
};
// Defines the type object that alphablend passes to tw_enum_value to turn the Python member into
// its C value.
TW_DEFINE_ENUM_TYPE(bitmaptools_blendmode, QV_QSTR_bitmaptools, QV_QSTR_BlendMode, bitmaptools_blendmode_locals_table);

TW_ENUM_VALUE(bitmaptools_dither_algorithm, Atkinson, QV_QSTR_Atkinson, BITMAPTOOLS_DITHER_ATKINSON);
TW_ENUM_VALUE(bitmaptools_dither_algorithm, FloydStenberg, QV_QSTR_FloydStenberg, BITMAPTOOLS_DITHER_FLOYD_STENBERG);
static const qv_rom_map_elem_t bitmaptools_dither_algorithm_locals_table[] = {
    TW_ENUM_ENTRY(bitmaptools_dither_algorithm, Atkinson, QV_QSTR_Atkinson),
    TW_ENUM_ENTRY(bitmaptools_dither_algorithm, FloydStenberg, QV_QSTR_FloydStenberg),
};
// Used in the same way by dither, whose argument table defaults to the Atkinson member.
TW_DEFINE_ENUM_TYPE(bitmaptools_dither_algorithm, QV_QSTR_bitmaptools, QV_QSTR_DitherAlgorithm,
                    bitmaptools_dither_algorithm_locals_table);

namespace {

// Checks the type and nothing more. Limits on depth or size differ from tool to tool, so each
// wrapper tests those itself.
displayio_bitmap_t *bitmap_arg(qv_obj_t obj, qstr name) {
    return (displayio_bitmap_t *)QV_OBJ_TO_PTR(qv_arg_validate_type(obj, &displayio_bitmap_type, name));
}

// A drawing value the bitmap can hold.
uint32_t value_arg(displayio_bitmap_t *bitmap, qv_int_t value, qstr name) {
    // With a bitmask of 255, the value 256 raises. At 32 bits the test is left out: a mask of 32
    // ones cast to a 32-bit signed integer would be -1, leaving an empty range. There the value is
    // simply cast, so -1 becomes 0xFFFFFFFF.
    if (bitmap->bits_per_value < 32) {
        qv_arg_validate_int_range(value, 0, (qv_int_t)bitmap->bitmask, name);
    }
    return (uint32_t)value;
}

// Pairs a flag with the value, because 0 is a usable index and could not also mean "not given".
// The value is not compared with a bitmap's depth.
bitmaptools_option_t option_arg(qv_obj_t obj) {
    if (obj == qv_const_none) {
        return {false, 0};
    }
    return {true, (uint32_t)qv_obj_get_int(obj)};
}

// The first of a coordinate pair: an integer in 0..limit.
int32_t first_coordinate(qv_obj_t obj, int32_t limit, qstr name) {
    // The limit itself is allowed. A rectangle that starts at the width is empty rather than an
    // error.
    return (int32_t)qv_arg_validate_int_range(qv_arg_validate_type_int(obj, name), 0, limit, name);
}

// The second: None (the limit) or an integer in first..limit.
int32_t second_coordinate(qv_obj_t obj, int32_t first, int32_t limit, qstr name) {
    // The second coordinate is exclusive, so None reaches to the edge of the bitmap. Using first
    // as the lower bound keeps the difference from going negative: with width 10 and first 4, the
    // values 4 to 10 pass, and 4 gives an empty span.
    if (obj == qv_const_none) {
        return limit;
    }
    return (int32_t)qv_arg_validate_int_range(qv_obj_get_int(obj), first, limit, name);
}

// Reads four neighbouring entries, x1, y1, x2 and y2, starting at args. Callers pass the address
// of their ARG_x1 entry, so their enums must keep those four together and in this order.
bitmaptools_rect_t rect_args(const qv_arg_val_t *args, displayio_bitmap_t *bitmap) {
    bitmaptools_rect_t r;
    r.x1 = first_coordinate(args[0].u_obj, bitmap->width, QV_QSTR_x1);
    r.y1 = first_coordinate(args[1].u_obj, bitmap->height, QV_QSTR_y1);
    // x1 and y1 have to be settled before this point, since they are the lower bounds for x2 and
    // y2.
    r.x2 = second_coordinate(args[2].u_obj, r.x1, bitmap->width, QV_QSTR_x2);
    r.y2 = second_coordinate(args[3].u_obj, r.y1, bitmap->height, QV_QSTR_y2);
    return r;
}

// A rotozoom clip point: None (the default) or two integers, each clamped
// into the bitmap's range.
void clip_point(qv_obj_t obj, int32_t *x, int32_t *y, const displayio_bitmap_t *bitmap) {
    // Returning without writing keeps the corner that clip_args put in place beforehand.
    if (obj == qv_const_none) {
        return;
    }
    // Other sequence types are refused here, and the call below then requires exactly two items.
    // The numbers are stored as given; putting them in order and in range is done afterwards in
    // clip_args.
    if (!qv_obj_is_type(obj, &qv_type_tuple) && !qv_obj_is_type(obj, &qv_type_list)) {
        qv_raise_ValueError(QV_ERROR_TEXT("clip point must be (x,y) tuple"));
    }
    qv_obj_t *items;
    qv_obj_get_array_fixed_n(obj, 2, &items);
    *x = (int32_t)qv_obj_get_int(items[0]);
    *y = (int32_t)qv_obj_get_int(items[1]);
}

// Starts from the whole bitmap, lets the two points overwrite their corners, then puts the result
// in order. With both points None the whole bitmap remains.
bitmaptools_rect_t clip_args(qv_obj_t clip0, qv_obj_t clip1, const displayio_bitmap_t *bitmap) {
    bitmaptools_rect_t r = {0, 0, bitmap->width, bitmap->height};
    clip_point(clip0, &r.x1, &r.y1, bitmap);
    clip_point(clip1, &r.x2, &r.y2, bitmap);
    // Swaps a reversed pair and then clamps both ends, so the result satisfies 0 <= a <= b <=
    // limit. With limit 100, the pair 120 and -5 becomes 0 and 100, while 110 and 120 both become
    // 100, an empty span.
    auto order = [](int32_t *a, int32_t *b, int32_t limit) {
        if (*a > *b) {
            int32_t t = *a;
            *a = *b;
            *b = t;
        }
        *a = *a < 0 ? 0 : *a > limit ? limit : *a;
        *b = *b < 0 ? 0 : *b > limit ? limit : *b;
    };
    order(&r.x1, &r.x2, bitmap->width);
    order(&r.y1, &r.y2, bitmap->height);
    return r;
}

// Tests for None rather than for zero, so an explicit 0.0 is kept.
float float_or(qv_obj_t obj, float default_value) {
    return obj == qv_const_none ? default_value : qv_obj_get_float(obj);
}

// The default is worked out by the caller, which lets it depend on a bitmap's size.
int32_t int_or(qv_obj_t obj, int32_t default_value) {
    return obj == qv_const_none ? default_value : (int32_t)qv_obj_get_int(obj);
}

} // namespace

// Fills in the defaults for both anchor points and both clip rectangles, then hands over the
// drawing. Positions outside the bitmaps are accepted, as only the clip rectangles are clamped.
static qv_obj_t bitmaptools_rotozoom(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    // The enum indexes args and has to follow the order of allowed. This goes for the other
    // wrappers too.
    enum { ARG_dest, ARG_source, ARG_ox, ARG_oy, ARG_dest_clip0, ARG_dest_clip1, ARG_px, ARG_py,
           ARG_source_clip0, ARG_source_clip1, ARG_angle, ARG_scale, ARG_skip_index };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_source_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_ox, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_oy, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_dest_clip0, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_dest_clip1, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_px, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_py, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_source_clip0, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_source_clip1, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_angle, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_scale, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_skip_index, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, QV_QSTR_source_bitmap);
    // Source values are written into the destination, so its pixels must be at least as wide: an
    // 8-bit source fits a 16-bit destination, but not the other way round.
    if (dest->bits_per_value < source->bits_per_value) {
        qv_raise_ValueError(QV_ERROR_TEXT("source_bitmap must have value_count of 65536 or less"));
    }
    // Each anchor defaults to the middle of its bitmap, rounded down: a width of 5 gives 2.
    int32_t ox = int_or(args[ARG_ox].u_obj, dest->width / 2);
    int32_t oy = int_or(args[ARG_oy].u_obj, dest->height / 2);
    int32_t px = int_or(args[ARG_px].u_obj, source->width / 2);
    int32_t py = int_or(args[ARG_py].u_obj, source->height / 2);
    bitmaptools_rect_t dest_clip = clip_args(args[ARG_dest_clip0].u_obj, args[ARG_dest_clip1].u_obj, dest);
    bitmaptools_rect_t source_clip = clip_args(args[ARG_source_clip0].u_obj, args[ARG_source_clip1].u_obj, source);
    float angle = float_or(args[ARG_angle].u_obj, 0.0f);
    float scale = float_or(args[ARG_scale].u_obj, 1.0f);
    // A zero scale would divide by zero: it draws nothing, as a tiny one would.
    if (scale < 0.0f) {
        // A negative scale is not an error; it draws at the original size.
        scale = 1.0f;
    }
    // Written as a negated comparison so that NaN is caught along with zero. Returning here also
    // means skip_index has not been looked at yet.
    if (!(scale > 0.0f)) {
        return qv_const_none;
    }
    common_hal_bitmaptools_rotozoom(dest, ox, oy, dest_clip, source, px, py, source_clip, angle, scale,
                                    option_arg(args[ARG_skip_index].u_obj));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_rotozoom_obj, 0, bitmaptools_rotozoom);

// Copies a rectangle of the source to a point in the destination, with one optional index to skip
// on either side.
static qv_obj_t bitmaptools_blit(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source, ARG_skip_dest };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_source_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_x, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_y, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_x1, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_y1, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_x2, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_y2, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_skip_source_index, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_skip_dest_index, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, QV_QSTR_source_bitmap);
    // The far edge is allowed, so x may equal the width.
    int32_t x = (int32_t)qv_arg_validate_int_range(args[ARG_x].u_int, 0, dest->width, QV_QSTR_x);
    int32_t y = (int32_t)qv_arg_validate_int_range(args[ARG_y].u_int, 0, dest->height, QV_QSTR_y);
    // The rectangle is in source coordinates and is checked against the source's size. It is not
    // compared with the room left in the destination to the right of x and below y.
    bitmaptools_rect_t from = rect_args(&args[ARG_x1], source);
    // Same rule as in rotozoom: the source may not have more bits per value than the destination.
    if (dest->bits_per_value < source->bits_per_value) {
        qv_raise_ValueError(QV_ERROR_TEXT("source_bitmap must have value_count of 65536 or less"));
    }
    // Tested before the copy starts, so a read-only destination raises with no pixel written.
    if (dest->read_only) {
        displayio_raise_read_only();
    }
    // The two options are independent: one names a value in the source, the other a value in the
    // destination.
    common_hal_bitmaptools_blit(dest, source, x, y, from, option_arg(args[ARG_skip_source].u_obj),
                                option_arg(args[ARG_skip_dest].u_obj));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_blit_obj, 0, bitmaptools_blit);

// Takes pixels from a buffer, one array element per pixel whatever the bitmap's depth, and has to
// make sure that the buffer covers the rectangle.
static qv_obj_t bitmaptools_arrayblit(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_index };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_data, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_x1, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_y1, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_x2, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_y2, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_skip_index, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, QV_QSTR_bitmap);
    qv_buffer_info_t info;
    qv_get_buffer_raise(args[ARG_data].u_obj, &info, QV_BUFFER_READ);
    bitmaptools_rect_t rect = rect_args(&args[ARG_x1], bitmap);
    // The element width comes from the buffer's typecode in native sizes, so an array of 'H'
    // counts two bytes per pixel.
    size_t element_size = qv_binary_get_size('@', (char)info.typecode, nullptr);
    // rect_args guarantees that neither difference is negative, which the casts to an unsigned
    // type depend on.
    size_t needed = (size_t)(rect.x2 - rect.x1) * (size_t)(rect.y2 - rect.y1);
    // The zero test must come first to protect the division. Comparing element counts instead of
    // byte counts avoids one more multiplication that could overflow. A rectangle from (2, 1) to
    // (6, 4) needs 4 * 3 = 12 elements, or 24 bytes of 'H'; a longer buffer is accepted.
    if (element_size == 0 || info.len / element_size < needed) {
        qv_raise_IndexError(QV_ERROR_TEXT("index out of range"));
    }
    common_hal_bitmaptools_arrayblit(bitmap, info.buf, element_size, rect, option_arg(args[ARG_skip_index].u_obj));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_arrayblit_obj, 0, bitmaptools_arrayblit);

// Checks the layout of the file data and that the object can be read as a stream; the reading
// itself is left to the call at the end.
static qv_obj_t bitmaptools_readinto(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_file, ARG_bits_per_pixel, ARG_element_size, ARG_reverse_pixels, ARG_swap_bytes,
           ARG_reverse_rows };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_file, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_bits_per_pixel, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_element_size, QV_ARG_INT, {.u_int = 1}},
        {QV_QSTR_reverse_pixels_in_element, QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_swap_bytes_in_element, QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_reverse_rows, QV_ARG_BOOL, {.u_bool = false}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, QV_QSTR_bitmap);
    qv_int_t element_size = args[ARG_element_size].u_int;
    qv_int_t bits = args[ARG_bits_per_pixel].u_int;
    // The element is the unit in which pixels can be reversed or bytes swapped, hence a whole 1, 2
    // or 4 bytes.
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("invalid element_size %d, must be 1, 2, or 4"), (int)element_size);
    }
    bool bits_ok = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // A 24-bit pixel takes three bytes and does not divide evenly into elements of 2 or 4, so it
    // is accepted with single bytes alone.
    if (!bits_ok || (bits == 24 && element_size != 1)) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("invalid bits_per_pixel %d, must be 1, 2, 4, 8, 16, 24, or 32"),
                                 (int)bits);
    }
    // Called for its check: an object that is not a readable stream raises here, before the bitmap
    // is touched.
    qv_get_stream_raise(args[ARG_file].u_obj, QV_STREAM_NEEDS_READ);
    common_hal_bitmaptools_readinto(bitmap, args[ARG_file].u_obj, (int)bits, (int)element_size,
                                    args[ARG_reverse_pixels].u_bool, args[ARG_swap_bytes].u_bool,
                                    args[ARG_reverse_rows].u_bool);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_readinto_obj, 0, bitmaptools_readinto);

// The value is checked against the bitmap's depth, but the corners are not checked against its
// size.
static qv_obj_t bitmaptools_fill_region(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_x1, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_y1, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_x2, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_y2, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_value, QV_ARG_REQUIRED | QV_ARG_INT, {}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    uint32_t value = value_arg(dest, args[ARG_value].u_int, QV_QSTR_value);
    // Unlike in blit, negative, reversed or outlying corners raise no error here and reach the
    // drawing code as given.
    bitmaptools_rect_t rect = {(int32_t)args[ARG_x1].u_int, (int32_t)args[ARG_y1].u_int, (int32_t)args[ARG_x2].u_int,
                               (int32_t)args[ARG_y2].u_int};
    common_hal_bitmaptools_fill_region(dest, rect, value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_fill_region_obj, 0, bitmaptools_fill_region);

// Recolours from a starting point. The colour to replace is either named by the caller or taken
// from the pixel at that point, and the wrapper settles which before it calls the fill.
static qv_obj_t bitmaptools_boundary_fill(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_fill, ARG_replaced };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_x, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_y, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_fill_color_value, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_replaced_color_value, QV_ARG_INT, {.u_int = INT32_MAX}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    qv_int_t fill = args[ARG_fill].u_int, replaced = args[ARG_replaced].u_int;
    // Equal colours would change nothing, so the call ends early, ahead of the range checks on
    // colours and coordinates.
    if (fill == replaced) {
        return qv_const_none;
    }
    uint32_t fill_value = value_arg(dest, fill, QV_QSTR_fill_color_value);
    // INT32_MAX is the default in the argument table and means that no colour was given. Passing
    // that number explicitly has the same effect as leaving it out.
    bool seed_colour = replaced == INT32_MAX;
    if (!seed_colour) {
        // Called for its range check; the returned value is not needed.
        value_arg(dest, replaced, QV_QSTR_replaced_color_value);
    }
    // The last valid position is width - 1, not the width as in blit, because the pixel at this
    // point may be read just below.
    int32_t x = (int32_t)qv_arg_validate_int_range(args[ARG_x].u_int, 0, dest->width - 1, QV_QSTR_x);
    int32_t y = (int32_t)qv_arg_validate_int_range(args[ARG_y].u_int, 0, dest->height - 1, QV_QSTR_y);
    // The read has to follow the coordinate checks, which keep it inside the bitmap.
    uint32_t replaced_value = seed_colour ? common_hal_displayio_bitmap_get_pixel(dest, (int16_t)x, (int16_t)y)
                                          : (uint32_t)replaced;
    // The earlier comparison could not see a colour taken from the bitmap. Filling with 3 from a
    // pixel that already holds 3 ends here.
    if (replaced_value == fill_value) {
        return qv_const_none;
    }
    common_hal_bitmaptools_boundary_fill(dest, x, y, fill_value, replaced_value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_boundary_fill_obj, 0, bitmaptools_boundary_fill);

// Checks the value against the bitmap's depth and passes the end points on unchecked, so a line
// may be asked to start or end outside the bitmap.
static qv_obj_t bitmaptools_draw_line(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_x1, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_y1, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_x2, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_y2, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_value, QV_ARG_REQUIRED | QV_ARG_INT, {}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    uint32_t value = value_arg(dest, args[ARG_value].u_int, QV_QSTR_value);
    common_hal_bitmaptools_draw_line(dest, (int32_t)args[ARG_x1].u_int, (int32_t)args[ARG_y1].u_int,
                                     (int32_t)args[ARG_x2].u_int, (int32_t)args[ARG_y2].u_int, value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_line_obj, 0, bitmaptools_draw_line);

// Takes the corners as two parallel buffers, checks that they match, and copies them into one
// int32 array for the drawing.
static qv_obj_t bitmaptools_draw_polygon(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_xs, ARG_ys, ARG_value, ARG_close };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_xs, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_ys, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_value, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_close, QV_ARG_BOOL, {.u_bool = true}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    qv_buffer_info_t xs, ys;
    qv_get_buffer_raise(args[ARG_xs].u_obj, &xs, QV_BUFFER_READ);
    qv_get_buffer_raise(args[ARG_ys].u_obj, &ys, QV_BUFFER_READ);
    // Only the widths have to agree, not the typecodes, so 'h' can be paired with 'H'.
    size_t x_size = qv_binary_get_size('@', (char)xs.typecode, nullptr);
    size_t y_size = qv_binary_get_size('@', (char)ys.typecode, nullptr);
    // A width of zero must be refused here, because the next test divides by it.
    if (x_size != y_size || x_size == 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("Coordinate arrays types have different sizes"));
    }
    // Compares the number of elements, since every x needs its y.
    if (xs.len / x_size != ys.len / y_size) {
        qv_raise_ValueError(QV_ERROR_TEXT("Coordinate arrays have different lengths"));
    }
    uint32_t value = value_arg(dest, args[ARG_value].u_int, QV_QSTR_value);
    size_t count = xs.len / x_size;
    // Widened once, so the drawing reads one form whatever the typecode.
    int32_t *points = m_new(int32_t, 2 * count + 1);
    // Copies through memcpy because the buffer's data need not be aligned for a wider read.
    // Elements are taken as signed, which allows corners left of or above the bitmap: a single
    // byte 0xFF is read as -1.
    auto element = [](const qv_buffer_info_t &b, size_t size, size_t i) -> int32_t {
        const uint8_t *p = (const uint8_t *)b.buf + i * size;
        if (size == 2) {
            int16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        if (size == 4) {
            int32_t v;
            memcpy(&v, p, 4);
            return v;
        }
        return (int8_t)p[0];
    };
    // The x values fill the first half and the y values the second. With three corners, x is at 0
    // to 2 and y at 3 to 5, which is why the call below passes points + count.
    for (size_t i = 0; i < count; i++) {
        points[i] = element(xs, x_size, i);
        points[count + i] = element(ys, y_size, i);
    }
    common_hal_bitmaptools_draw_polygon(dest, points, points + count, count, value, args[ARG_close].u_bool);
    // The array is needed just for the duration of the drawing call.
    m_free(points);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_polygon_obj, 0, bitmaptools_draw_polygon);

// The centre must lie within the bitmap or on its far edge, but the circle itself may reach beyond
// it.
static qv_obj_t bitmaptools_draw_circle(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_x, ARG_y, ARG_radius, ARG_value };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_x, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_y, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_radius, QV_ARG_REQUIRED | QV_ARG_INT, {}},
        {QV_QSTR_value, QV_ARG_REQUIRED | QV_ARG_INT, {}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    uint32_t value = value_arg(dest, args[ARG_value].u_int, QV_QSTR_value);
    int32_t x = (int32_t)qv_arg_validate_int_range(args[ARG_x].u_int, 0, dest->width, QV_QSTR_x);
    int32_t y = (int32_t)qv_arg_validate_int_range(args[ARG_y].u_int, 0, dest->height, QV_QSTR_y);
    // A radius of 0 is accepted and there is no upper limit.
    int32_t radius = (int32_t)qv_arg_validate_int_min(args[ARG_radius].u_int, 0, QV_QSTR_radius);
    common_hal_bitmaptools_draw_circle(dest, x, y, radius, value);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_draw_circle_obj, 0, bitmaptools_draw_circle);

// Both colours must fit the bitmap's depth, so an old colour that the bitmap could not hold raises
// instead of matching nothing. Both are reported under the same argument name.
static qv_obj_t bitmaptools_replace_color(qv_obj_t bitmap_in, qv_obj_t old_in, qv_obj_t new_in) {
    displayio_bitmap_t *bitmap = bitmap_arg(bitmap_in, QV_QSTR_bitmap);
    uint32_t old_color = value_arg(bitmap, qv_obj_get_int(old_in), QV_QSTR_color);
    uint32_t new_color = value_arg(bitmap, qv_obj_get_int(new_in), QV_QSTR_color);
    common_hal_bitmaptools_replace_color(bitmap, old_color, new_color);
    return qv_const_none;
}
// A fixed three-argument function object, so unlike its neighbours this tool takes its arguments
// by position and needs no argument table.
static QV_DEFINE_CONST_FUN_OBJ_3(bitmaptools_replace_color_obj, bitmaptools_replace_color);

// Blends two bitmaps into a third. Most of the work here is making sure that the three agree with
// one another and with the colorspace before any pixel is computed.
static qv_obj_t bitmaptools_alphablend(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_source1, ARG_source2, ARG_colorspace, ARG_factor1, ARG_factor2, ARG_blendmode,
           ARG_skip1, ARG_skip2 };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_source_bitmap_1, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_source_bitmap_2, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_colorspace, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_factor_1, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_factor_2, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_blendmode, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_PTR(&bitmaptools_blendmode_Normal_obj)}},
        {QV_QSTR_skip_source1_index, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_skip_source2_index, QV_ARG_KW_ONLY | QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    displayio_bitmap_t *source1 = bitmap_arg(args[ARG_source1].u_obj, QV_QSTR_source_bitmap_1);
    displayio_bitmap_t *source2 = bitmap_arg(args[ARG_source2].u_obj, QV_QSTR_source_bitmap_2);
    auto colorspace = (displayio_colorspace_t)tw_enum_value(&displayio_colorspace_type, args[ARG_colorspace].u_obj,
                                                            QV_QSTR_colorspace);
    auto mode = (bitmaptools_blendmode_t)tw_enum_value(&bitmaptools_blendmode_type, args[ARG_blendmode].u_obj,
                                                       QV_QSTR_blendmode);
    float factor1 = float_or(args[ARG_factor1].u_obj, 0.5f);
    // Has to follow factor1, since its default is the remainder: a factor1 of 0.25 gives 0.75.
    // When both are given they are used as they are and need not add up to 1.
    float factor2 = float_or(args[ARG_factor2].u_obj, 1.0f - factor1);
    if (dest->width != source1->width || dest->height != source1->height || dest->width != source2->width ||
        dest->height != source2->height) {
        qv_raise_ValueError(QV_ERROR_TEXT("Bitmap size and bits per value must match"));
    }
    // Once the three depths are known to be equal, the switch below can test dest alone and speak
    // for the sources as well.
    if (dest->bits_per_value != source1->bits_per_value || dest->bits_per_value != source2->bits_per_value) {
        qv_raise_ValueError(QV_ERROR_TEXT("Bitmap size and bits per value must match"));
    }
    // The colorspace fixes the pixel width: 8 bits for L8 and 16 for the four 565 orders, which
    // share one test. Any other colorspace is refused.
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_L8:
            if (dest->bits_per_value != 8) {
                qv_raise_ValueError(QV_ERROR_TEXT("For L8 colorspace, input bitmap must have 8 bits per pixel"));
            }
            break;
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
            if (dest->bits_per_value != 16) {
                qv_raise_ValueError(QV_ERROR_TEXT("For RGB colorspaces, input bitmap must have 16 bits per pixel"));
            }
            break;
        default:
            qv_raise_ValueError(QV_ERROR_TEXT("Unsupported colorspace"));
    }
    // The skip values are converted while the arguments are being evaluated, so a bad one still
    // raises before the blend begins.
    common_hal_bitmaptools_alphablend(dest, source1, source2, colorspace, factor1, factor2, mode,
                                      option_arg(args[ARG_skip1].u_obj), option_arg(args[ARG_skip2].u_obj));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_alphablend_obj, 0, bitmaptools_alphablend);

// Checks that the sizes match, then the destination's depth, then the source's depth against its
// colorspace. Failures of these three raise TypeError, where alphablend raises ValueError for
// similar ones.
static qv_obj_t bitmaptools_dither(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_source, ARG_colorspace, ARG_algorithm };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_source_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_source_colorspace, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_algorithm, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_PTR(&bitmaptools_dither_algorithm_Atkinson_obj)}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, QV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(args[ARG_source].u_obj, QV_QSTR_source_bitmap);
    auto colorspace = (displayio_colorspace_t)tw_enum_value(&displayio_colorspace_type, args[ARG_colorspace].u_obj,
                                                            QV_QSTR_source_colorspace);
    auto algorithm = (bitmaptools_dither_algorithm_t)tw_enum_value(&bitmaptools_dither_algorithm_type,
                                                                   args[ARG_algorithm].u_obj, QV_QSTR_algorithm);
    if (source->width != dest->width || source->height != dest->height) {
        qv_raise_TypeError(QV_ERROR_TEXT("bitmap sizes must match"));
    }
    // This tests the destination, which may have 1 bit per value or 16.
    if (dest->bits_per_value != 16 && dest->bits_per_value != 1) {
        qv_raise_TypeError(QV_ERROR_TEXT("source_bitmap must have value_count of 2 or 65536"));
    }
    // The four 565 layouts differ in channel and byte order but share a 16-bit pixel, so they are
    // handled as one family.
    bool family565 = colorspace == DISPLAYIO_COLORSPACE_RGB565 || colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                     colorspace == DISPLAYIO_COLORSPACE_BGR565 || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    // Depth and colorspace must fit as a pair: RGB565 with an 8-bit source fails, as does L8 with
    // a 16-bit one.
    bool ok = (family565 && source->bits_per_value == 16) ||
              (colorspace == DISPLAYIO_COLORSPACE_L8 && source->bits_per_value == 8);
    if (!ok) {
        qv_raise_TypeError(QV_ERROR_TEXT("unsupported source_bitmap colorspace and bits per value"));
    }
    common_hal_bitmaptools_dither(dest, source, colorspace, algorithm);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmaptools_dither_obj, 0, bitmaptools_dither);

// The names Python code sees in the module. The two enum types are included so that callers can
// name a blend mode or a dither algorithm.
static const qv_rom_map_elem_t bitmaptools_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_bitmaptools)},
    {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&bitmaptools_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_rotozoom), QV_ROM_PTR(&bitmaptools_rotozoom_obj)},
    {QV_ROM_QSTR(QV_QSTR_arrayblit), QV_ROM_PTR(&bitmaptools_arrayblit_obj)},
    {QV_ROM_QSTR(QV_QSTR_alphablend), QV_ROM_PTR(&bitmaptools_alphablend_obj)},
    {QV_ROM_QSTR(QV_QSTR_replace_color), QV_ROM_PTR(&bitmaptools_replace_color_obj)},
    {QV_ROM_QSTR(QV_QSTR_fill_region), QV_ROM_PTR(&bitmaptools_fill_region_obj)},
    {QV_ROM_QSTR(QV_QSTR_boundary_fill), QV_ROM_PTR(&bitmaptools_boundary_fill_obj)},
    {QV_ROM_QSTR(QV_QSTR_draw_line), QV_ROM_PTR(&bitmaptools_draw_line_obj)},
    {QV_ROM_QSTR(QV_QSTR_draw_polygon), QV_ROM_PTR(&bitmaptools_draw_polygon_obj)},
    {QV_ROM_QSTR(QV_QSTR_draw_circle), QV_ROM_PTR(&bitmaptools_draw_circle_obj)},
    {QV_ROM_QSTR(QV_QSTR_blit), QV_ROM_PTR(&bitmaptools_blit_obj)},
    {QV_ROM_QSTR(QV_QSTR_dither), QV_ROM_PTR(&bitmaptools_dither_obj)},
    {QV_ROM_QSTR(QV_QSTR_BlendMode), QV_ROM_PTR(&bitmaptools_blendmode_type)},
    {QV_ROM_QSTR(QV_QSTR_DitherAlgorithm), QV_ROM_PTR(&bitmaptools_dither_algorithm_type)},
};
static QV_DEFINE_CONST_DICT(bitmaptools_module_globals, bitmaptools_module_globals_table);
QV_DEFINE_CONST_MODULE(bitmaptools_module, bitmaptools_module_globals);
