// bitmapfilter's Python face: the channel-weight named tuples, argument
// checks, the fixed-point forms of the weights and the tables built from
// Python functions.
#include "shared-bindings/bitmapfilter/__init__.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/bitmapfilter/__init__.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Constant named-tuple types: the layout of qv_obj_namedtuple_type_t with
// their field names.
template <size_t N> struct weights_type_t {
    // as_type casts the whole struct to the runtime's type pointer, so this has to stay the first
    // member and the members after it have to keep the runtime's named-tuple order.
    qv_obj_empty_type_t base;
    // Eight entries, the same as the highest slot number that WEIGHTS_TYPE writes into base.
    const void *slots[8];
    size_t n_fields;
    // The order here is the order of the tuple's items, and bitmapfilter_mix places items by
    // position, so a field moved here must be moved in its placement array too.
    qstr fields[N];
};

// The numbers 1 to 8 in the header are one-based positions in the slots list below, and 0 marks a
// slot the type does without. Adding, dropping or reordering a function therefore means
// renumbering the header as well.
#define WEIGHTS_TYPE(name, qstr_name, n, ...)                                                                      \
    const weights_type_t<n> name = {                                                                               \
        {{&qv_type_type}, QV_TYPE_FLAG_EQ_ANY_TYPE, qstr_name, 1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 0},                \
        {(const void *)namedtuple_make_new, (const void *)namedtuple_print, (const void *)qv_obj_tuple_unary_op,    \
         (const void *)qv_obj_tuple_binary_op, (const void *)namedtuple_attr, (const void *)qv_obj_tuple_subscr,   \
         (const void *)qv_obj_tuple_getiter, (const void *)&qv_type_tuple},                                        \
        n,                                                                                                         \
        {__VA_ARGS__}}

WEIGHTS_TYPE(channel_scale_type, QV_QSTR_ChannelScale, 3, QV_QSTR_r, QV_QSTR_g, QV_QSTR_b);
// The offsets come after the three scales here, whereas the mixer with offsets puts one at the end
// of each row.
WEIGHTS_TYPE(channel_scale_offset_type, QV_QSTR_ChannelScaleOffset, 6, QV_QSTR_r, QV_QSTR_g, QV_QSTR_b,
             QV_QSTR_r_add, QV_QSTR_g_add, QV_QSTR_b_add);
WEIGHTS_TYPE(channel_mixer_type, QV_QSTR_ChannelMixer, 9, QV_QSTR_rr, QV_QSTR_rg, QV_QSTR_rb, QV_QSTR_gr,
             QV_QSTR_gg, QV_QSTR_gb, QV_QSTR_br, QV_QSTR_bg, QV_QSTR_bb);
// Laid out row by row, three factors and then that row's offset, so item i belongs at matrix
// position i.
WEIGHTS_TYPE(channel_mixer_offset_type, QV_QSTR_ChannelMixerOffset, 12, QV_QSTR_rr, QV_QSTR_rg, QV_QSTR_rb,
             QV_QSTR_r_add, QV_QSTR_gr, QV_QSTR_gg, QV_QSTR_gb, QV_QSTR_g_add, QV_QSTR_br, QV_QSTR_bg, QV_QSTR_bb,
             QV_QSTR_b_add);

// Each field count makes a separate C++ type. Casting to the common type pointer lets
// bitmapfilter_mix compare them all with the type of the object it was given.
template <size_t N> const qv_obj_type_t *as_type(const weights_type_t<N> &t) {
    return reinterpret_cast<const qv_obj_type_t *>(&t);
}

// Half away from zero, in single precision, as the weights are held.
int32_t round_fixed(float v) {
    // For example 2.5 becomes 3 and -2.5 becomes -3.
    return (int32_t)roundf(v);
}

// Raises unless obj is a bitmap with 16 bits per value, so callers can use the result without a
// further test. The name is the argument blamed when the type is wrong.
displayio_bitmap_t *filter_bitmap(qv_obj_t obj, qstr name) {
    auto *b = (displayio_bitmap_t *)QV_OBJ_TO_PTR(qv_arg_validate_type(obj, &displayio_bitmap_type, name));
    if (b->bits_per_value != 16) {
        qv_raise_ValueError(QV_ERROR_TEXT("bitmap must have 16 bits per value"));
    }
    return b;
}

// None becomes a null pointer, which stands for "no mask" in the calls below. For a real mask the
// type is checked here, but not its size or depth.
displayio_bitmap_t *mask_arg(qv_obj_t obj) {
    if (obj == qv_const_none) {
        return nullptr;
    }
    return (displayio_bitmap_t *)QV_OBJ_TO_PTR(qv_arg_validate_type(obj, &displayio_bitmap_type, QV_QSTR_mask));
}

// f(x) scaled to 0..levels and rounded, kept inside the channel.
uint8_t curve_entry(qv_obj_t f, int i, int levels) {
    // Dividing by the top level rather than the entry count makes the last entry exactly 1.0: with
    // levels 31, entry 31 asks for f(1.0).
    float x = (float)i / (float)levels;
    float y = qv_obj_get_float(qv_call_function_1(f, qv_obj_new_float(x)));
    // The clamp is done in float, before the cast, so a wild result cannot wrap round in the byte.
    // With levels 31, a y of 0.5 gives 15.5 and then 16, 1.2 gives 37 and then 31, and -0.1 gives
    // -3 and then 0.
    return (uint8_t)(int32_t)fminf(fmaxf(roundf((float)levels * y), 0.0f), (float)levels);
}

// Calls f for all 64 x 64 pairs of levels and stores the results with the first argument choosing
// the row. Entries are written as they are computed, so if f raises part way, the table keeps the
// new values up to that point.
qv_obj_t fill_blend_table(qv_obj_t f, uint8_t *table) {
    const float step = 1.0f / 63.0f;
    for (int i = 0; i < 64; i++) {
        for (int j = 0; j < 64; j++) {
            float v = qv_obj_get_float(
                qv_call_function_2(f, qv_obj_new_float((float)i * step), qv_obj_new_float((float)j * step)));
            // The pair (2, 3) lands at 2 * 64 + 3 = 131. Results outside 0..1 are pinned to 0 or
            // 63 before rounding; 0.5 gives 31.5, stored as 32.
            table[i * 64 + j] = v < 0.0f ? 0 : v > 1.0f ? 63 : (uint8_t)roundf(63.0f * v);
        }
    }
    return qv_const_none;
}

} // namespace

// Checks the kernel, turns mul and add into fixed point and passes everything to the filter. The
// weights are copied into a temporary int32 array that is freed after the call.
static qv_obj_t bitmapfilter_morph(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    // These names index args, so they must stay in the same order as the entries of allowed. The
    // same holds for the enum and table pairs in the functions below.
    enum { ARG_bitmap, ARG_weights, ARG_mul, ARG_add, ARG_threshold, ARG_offset, ARG_invert, ARG_mask };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_weights, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_mul, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_add, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_INT(0)}},
        {QV_QSTR_threshold, QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_offset, QV_ARG_INT, {.u_int = 0}},
        {QV_QSTR_invert, QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_mask, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = filter_bitmap(args[ARG_bitmap].u_obj, QV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj);
    size_t n;
    qv_obj_t *items;
    qv_obj_get_array(args[ARG_weights].u_obj, &n, &items);
    // The float square root may be off for large n, so the two loops settle side as the largest
    // integer whose square does not exceed n. For n = 10 that is 3, and the test below then
    // rejects it because 9 is not 10.
    int side = (int)sqrtf((float)n);
    while ((size_t)(side * side) > n) {
        side--;
    }
    while ((size_t)((side + 1) * (side + 1)) <= n) {
        side++;
    }
    // An odd side gives the kernel a centre element. Nine weights pass with side 3, while 16 are
    // refused because side 4 is even.
    if (n == 0 || (size_t)(side * side) != n || side % 2 == 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("weights must be a sequence with an odd square number of elements"));
    }
    int32_t *weights = m_new(int32_t, n);
    // 64 bits wide, so that adding up many large 32-bit weights does not overflow.
    int64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        weights[i] = (int32_t)qv_obj_get_int(items[i]);
        sum += weights[i];
    }
    // Without an explicit mul, the weights are normalised by their sum, so nine weights of 1 get
    // 1/9. Weights that sum to zero would divide by zero, and take 1.0 instead.
    float mul = args[ARG_mul].u_obj != qv_const_none ? qv_obj_get_float(args[ARG_mul].u_obj)
                : sum != 0                          ? 1.0f / (float)sum
                                                    : 1.0f;
    float add = qv_obj_get_float(args[ARG_add].u_obj);
    // side / 2 is the reach on either side of the centre: 1 for a 3 x 3 kernel, 0 for a single
    // weight. mul becomes 16.16 fixed point, 1/9 giving 7282. The add factor is 63 * 65536, so an
    // add of 1.0 is 63 in the same format.
    shared_module_bitmapfilter_morph(bitmap, mask, weights, side / 2, round_fixed(mul * 65536.0f),
                                     round_fixed(add * 4128768.0f), args[ARG_threshold].u_bool,
                                     (int32_t)args[ARG_offset].u_int, args[ARG_invert].u_bool);
    m_free(weights);
    // The object passed in is handed back, so calls can be chained.
    return args[ARG_bitmap].u_obj;
}
// The 0 lets every argument be given by keyword; the required ones are enforced by the parser
// through their flags.
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_morph_obj, 0, bitmapfilter_morph);

// Spreads the fields of one of four named tuples over a 3 x 4 matrix, one row per output channel
// with the offset in the last column, and scales it to fixed point for the filter.
static qv_obj_t bitmapfilter_mix(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mask };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_weights, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_mask, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = filter_bitmap(args[ARG_bitmap].u_obj, QV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj);
    qv_obj_t w = args[ARG_weights].u_obj;
    // The exact type decides how the items are read, so a plain tuple of the right length is
    // refused.
    const qv_obj_type_t *type = qv_obj_get_type(w);
    // Where each tuple item goes in the 3 x 4 matrix (row * 4 + column).
    static const uint8_t scale[] = {0, 5, 10};
    static const uint8_t scale_offset[] = {0, 5, 10, 3, 7, 11}; // by field: r, g, b, r_add, g_add, b_add
    // Skips 3, 7 and 11, the offset column, which therefore stays zero for this type.
    static const uint8_t mixer[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    static const uint8_t mixer_offset[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Each branch below sets both together, and count must equal the length of the array chosen.
    const uint8_t *place;
    size_t count;
    if (type == as_type(channel_scale_type)) {
        place = scale, count = 3;
    } else if (type == as_type(channel_scale_offset_type)) {
        place = scale_offset, count = 6;
    } else if (type == as_type(channel_mixer_type)) {
        place = mixer, count = 9;
    } else if (type == as_type(channel_mixer_offset_type)) {
        place = mixer_offset, count = 12;
    } else {
        // This raises and does not return, so place and count are set whenever the code below
        // runs.
        qv_raise_ValueError_varg(
            QV_ERROR_TEXT("weights must be an object of type %q, %q, %q, or %q, not %q"), QV_QSTR_ChannelScale,
            QV_QSTR_ChannelScaleOffset, QV_QSTR_ChannelMixer, QV_QSTR_ChannelMixerOffset, (qstr)type->name);
    }
    // 16.16 factors per matrix position: a 6-bit green input is halved for
    // the 5-bit outputs, 5-bit inputs doubled for the 6-bit one, offsets in
    // units of the whole channel.
    static const int32_t k[12] = {65536, 32768, 65536, 2031585, 131072, 65536, 131072, 4128705,
                                  65536, 32768, 65536, 2031585};
    // Starts at zero so that positions without a field add nothing: ChannelScale fills the
    // diagonal and leaves the cross terms and offsets at 0.
    float matrix[12] = {};
    size_t len;
    qv_obj_t *items;
    qv_obj_get_array(w, &len, &items);
    // Bounded by both counts, so neither place nor items is read past its end.
    for (size_t i = 0; i < count && i < len; i++) {
        matrix[place[i]] = qv_obj_get_float(items[i]);
    }
    bitmapfilter_mix_t fixed;
    for (int i = 0; i < 12; i++) {
        // Position 7 is row 1, column 3, the green offset. A red scale of 0.5 becomes 32768, and a
        // red offset of 1.0 becomes 2031585, which is 31 * 65535.
        fixed.m[i / 4][i % 4] = round_fixed(matrix[i] * (float)k[i]);
    }
    shared_module_bitmapfilter_mix(bitmap, mask, &fixed);
    return args[ARG_bitmap].u_obj;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_mix_obj, 0, bitmapfilter_mix);

static qv_obj_t bitmapfilter_solarize(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_threshold, ARG_mask };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_threshold, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
        {QV_QSTR_mask, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = filter_bitmap(args[ARG_bitmap].u_obj, QV_QSTR_bitmap);
    // The default of 0.5 reaches the filter as 128, since the next call scales the threshold by
    // 256.
    float threshold = args[ARG_threshold].u_obj == qv_const_none ? 0.5f : qv_obj_get_float(args[ARG_threshold].u_obj);
    shared_module_bitmapfilter_solarize(bitmap, mask_arg(args[ARG_mask].u_obj), round_fixed(threshold * 256.0f));
    return args[ARG_bitmap].u_obj;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_solarize_obj, 0, bitmapfilter_solarize);

// Samples the Python functions into three small tables first and filters afterwards, so a function
// that raises leaves the bitmap as it was.
static qv_obj_t bitmapfilter_lookup(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_lookup, ARG_mask };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_lookup, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_mask, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = filter_bitmap(args[ARG_bitmap].u_obj, QV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_arg(args[ARG_mask].u_obj);
    qv_obj_t functions[3];
    qv_obj_t lookup = args[ARG_lookup].u_obj;
    // A tuple is taken apart into red, green and blue functions. Anything else, a list included,
    // is treated as one function for the three channels.
    if (qv_obj_is_type(lookup, &qv_type_tuple)) {
        size_t len;
        qv_obj_t *items;
        qv_obj_get_array(lookup, &len, &items);
        if (len != 3) {
            qv_raise_ValueError_varg(QV_ERROR_TEXT("Invalid %q"), QV_QSTR_lookup);
        }
        functions[0] = items[0], functions[1] = items[1], functions[2] = items[2];
    } else {
        functions[0] = functions[1] = functions[2] = lookup;
    }
    // One entry per level of a 5-6-5 pixel: 32 for red and blue, 64 for green.
    uint8_t red[32], green[64], blue[32];
    for (int i = 0; i < 32; i++) {
        red[i] = curve_entry(functions[0], i, 31);
    }
    for (int i = 0; i < 64; i++) {
        green[i] = curve_entry(functions[1], i, 63);
    }
    for (int i = 0; i < 32; i++) {
        // Red and blue have the same number of levels, so a shared function need not be called
        // again: one function costs 96 calls instead of 128. Green has its own scale and cannot
        // reuse red.
        blue[i] = functions[2] == functions[0] ? red[i] : curve_entry(functions[2], i, 31);
    }
    shared_module_bitmapfilter_lookup(bitmap, mask, red, green, blue);
    return args[ARG_bitmap].u_obj;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_lookup_obj, 0, bitmapfilter_lookup);

static qv_obj_t bitmapfilter_false_color(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_palette, ARG_mask };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_bitmap, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_palette, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_mask, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = filter_bitmap(args[ARG_bitmap].u_obj, QV_QSTR_bitmap);
    auto *palette = (displayio_palette_t *)QV_OBJ_TO_PTR(
        qv_arg_validate_type(args[ARG_palette].u_obj, &displayio_palette_type, QV_QSTR_palette));
    // The colour table below is a fixed 256 entries and is filled from the palette without a
    // further bounds test.
    if (palette->color_count != 256) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("%q must have %d colors"), QV_QSTR_palette, 256);
    }
    uint16_t colors[256];
    for (int i = 0; i < 256; i++) {
        uint32_t c = palette->colors[i].rgb888;
        // Keeps the top 5, 6 and 5 bits of the channels and drops the rest without rounding:
        // 0xFF8040 becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08.
        colors[i] = (uint16_t)(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F));
    }
    shared_module_bitmapfilter_false_color(bitmap, mask_arg(args[ARG_mask].u_obj), colors);
    return args[ARG_bitmap].u_obj;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_false_color_obj, 0, bitmapfilter_false_color);

// Runs the blend function once for the whole table, so that the result can be passed to blend as
// its lookup again and again without calling Python.
static qv_obj_t bitmapfilter_blend_precompute(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_lookup, ARG_table };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_lookup, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_table, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    qv_obj_t table = args[ARG_table].u_obj;
    if (table == qv_const_none) {
        table = qv_obj_new_bytearray(4096, nullptr);
    }
    qv_buffer_info_t info;
    // A caller's own table must be writable and exactly 64 * 64 = 4096 bytes long, since
    // fill_blend_table writes that many without checking.
    if (!qv_get_buffer(table, &info, QV_BUFFER_WRITE) || info.len != 4096) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of length %d"), QV_QSTR_table, 4096);
    }
    fill_blend_table(args[ARG_lookup].u_obj, (uint8_t *)info.buf);
    return table;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_precompute_obj, 0, bitmapfilter_blend_precompute);

// Accepts either a function or a finished table as lookup, and brings both to a 4096-byte buffer
// before blending.
static qv_obj_t bitmapfilter_blend(size_t n_args, const qv_obj_t *pos_args, qv_map_t *kw_args) {
    enum { ARG_dest, ARG_src1, ARG_src2, ARG_lookup, ARG_mask };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_dest, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_src1, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_src2, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_lookup, QV_ARG_REQUIRED | QV_ARG_OBJ, {}},
        {QV_QSTR_mask, QV_ARG_OBJ, {.u_rom_obj = QV_ROM_NONE}},
    };
    qv_arg_val_t args[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, pos_args, kw_args, QV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = filter_bitmap(args[ARG_dest].u_obj, QV_QSTR_dest);
    displayio_bitmap_t *src1 = filter_bitmap(args[ARG_src1].u_obj, QV_QSTR_src1);
    displayio_bitmap_t *src2 = filter_bitmap(args[ARG_src2].u_obj, QV_QSTR_src2);
    // The depths need no comparison here, because filter_bitmap has already held all three to 16
    // bits.
    if (dest->width != src1->width || dest->height != src1->height || dest->width != src2->width ||
        dest->height != src2->height) {
        qv_raise_ValueError(QV_ERROR_TEXT("Bitmap size and bits per value must match"));
    }
    qv_obj_t lookup = args[ARG_lookup].u_obj;
    qv_buffer_info_t info;
    // lookup is replaced by a fresh bytearray, which is why the function is fetched again from
    // args for the fill. The buffer test below then serves both cases.
    if (qv_obj_is_callable(lookup)) {
        lookup = qv_obj_new_bytearray(4096, nullptr);
        qv_get_buffer_raise(lookup, &info, QV_BUFFER_WRITE);
        fill_blend_table(args[ARG_lookup].u_obj, (uint8_t *)info.buf);
    }
    // Reading is enough for a finished table, so an immutable bytes object will do.
    if (!qv_get_buffer(lookup, &info, QV_BUFFER_READ) || info.len != 4096) {
        qv_raise_TypeError_varg(QV_ERROR_TEXT("%q must be of length %d"), QV_QSTR_lookup, 4096);
    }
    shared_module_bitmapfilter_blend(dest, src1, src2, mask_arg(args[ARG_mask].u_obj), (const uint8_t *)info.buf);
    return args[ARG_dest].u_obj;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_obj, 0, bitmapfilter_blend);

// The names Python code sees in the module. The four tuple types are listed as well, because
// callers must build the weights for mix from them.
static const qv_rom_map_elem_t bitmapfilter_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_bitmapfilter)},
    {QV_ROM_QSTR(QV_QSTR_morph), QV_ROM_PTR(&bitmapfilter_morph_obj)},
    {QV_ROM_QSTR(QV_QSTR_mix), QV_ROM_PTR(&bitmapfilter_mix_obj)},
    {QV_ROM_QSTR(QV_QSTR_solarize), QV_ROM_PTR(&bitmapfilter_solarize_obj)},
    {QV_ROM_QSTR(QV_QSTR_false_color), QV_ROM_PTR(&bitmapfilter_false_color_obj)},
    {QV_ROM_QSTR(QV_QSTR_lookup), QV_ROM_PTR(&bitmapfilter_lookup_obj)},
    {QV_ROM_QSTR(QV_QSTR_ChannelScale), QV_ROM_PTR(&channel_scale_type)},
    {QV_ROM_QSTR(QV_QSTR_ChannelScaleOffset), QV_ROM_PTR(&channel_scale_offset_type)},
    {QV_ROM_QSTR(QV_QSTR_ChannelMixer), QV_ROM_PTR(&channel_mixer_type)},
    {QV_ROM_QSTR(QV_QSTR_ChannelMixerOffset), QV_ROM_PTR(&channel_mixer_offset_type)},
    {QV_ROM_QSTR(QV_QSTR_blend), QV_ROM_PTR(&bitmapfilter_blend_obj)},
    {QV_ROM_QSTR(QV_QSTR_blend_precompute), QV_ROM_PTR(&bitmapfilter_blend_precompute_obj)},
};
static QV_DEFINE_CONST_DICT(bitmapfilter_module_globals, bitmapfilter_module_globals_table);
QV_DEFINE_CONST_MODULE(bitmapfilter_module, bitmapfilter_module_globals);
