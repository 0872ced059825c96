// Packed binary values (see py/binary.h).
#include <math.h>
#include <string.h>

#include "py/binary.h"
#include "py/objint.h"
#include "py/runtime.h"

// Looks up the byte size of one item, the same in every mode, and is the gatekeeper for the rest
// of the code: an unknown type code leaves size at 0 and raises ValueError, as does a mode other
// than '@', '<' or '>'.
size_t qv_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = 0;
    switch (val_type) {
        case QV_BINARY_BYTEARRAY_CODE:
            // Valid only in native mode, so get_val_at and set_val_at swap this code for 'B'
            // before they ask for a size with '<'.
            size = struct_type == '@' ? 1 : 0;
            break;
        case 'b':
        case 'B':
        case 'x':
            size = 1;
            break;
        case 'h':
        case 'H':
        case 'e':
            size = 2;
            break;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            size = 4;
            break;
        case 'q':
        case 'Q':
        case 'd':
            size = 8;
            break;
        default:
            break;
    }
    if (size == 0 || (struct_type != '@' && struct_type != '<' && struct_type != '>')) {
        qv_raise_ValueError(QV_ERROR_TEXT("bad typecode"));
    }
    // Native items align to their own size, packed ones to 1: 'd' gives 8 under '@' but 1 under
    // '<'. Callers that pass null need only the size.
    if (palign != nullptr) {
        *palign = struct_type == '@' ? size : 1;
    }
    return size;
}

// Relies on ASCII order: lower-case letters sort above 'Z', so 'h' is signed and 'H' is not.
static bool is_signed_code(char val_type) {
    return val_type > 'Z';
}

// Folds bytes in from the most significant down, so little-endian 34 12 gives 0x1234. Reading
// single bytes means src needs no alignment.
long long qv_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src) {
    unsigned long long val = 0;
    for (size_t i = 0; i < size; ++i) {
        byte b = big_endian ? src[i] : src[size - 1 - i];
        val = (val << 8) | b;
    }
    // Eight-byte values already fill val, and a shift by 64 would be undefined, hence the size
    // test. For size 1, 0xFE has bit 7 set and becomes -2.
    if (is_signed && size < 8 && (val >> (size * 8 - 1)) & 1) {
        val |= ~0ULL << (size * 8); // sign extension
    }
    return (long long)val;
}

// Emits the low byte first, from the far end when big-endian. Bits above size bytes are dropped
// silently, so range checks belong to the caller.
void qv_binary_set_int(size_t size, bool big_endian, byte *dest, unsigned long long val) {
    for (size_t i = 0; i < size; ++i) {
        dest[big_endian ? size - 1 - i : i] = (byte)val;
        val >>= 8;
    }
}

// An integer value written in size bytes, after checking that it fits the
// code's range.
static void set_int_checked(qv_obj_t value, size_t size, bool is_signed, bool big_endian, byte *dest) {
    // Bools become 0 or 1 first, so the sign test and byte conversion below see an ordinary
    // integer.
    if (qv_obj_is_bool(value)) {
        value = QV_OBJ_NEW_SMALL_INT(value == qv_const_true);
    } else if (!qv_obj_is_int(value)) {
        qv_obj_get_int(value); // raises TypeError naming the type
    }
    // Tested before the conversion, so a negative value for an unsigned code raises without dest
    // being written.
    bool negative_unsigned = !is_signed && qv_obj_int_sign(value) < 0;
    if (negative_unsigned || !qv_obj_int_to_bytes_impl(value, big_endian, is_signed, size, dest)) {
        qv_raise_OverflowError_varg(QV_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
    }
}

static qv_obj_t int_value(long long val, bool is_signed) {
    if (is_signed) {
        return val >= QV_SMALL_INT_MIN && val <= QV_SMALL_INT_MAX ? QV_OBJ_NEW_SMALL_INT(val)
                                                                  : qv_obj_new_int_from_ll(val);
    }
    // Compared as unsigned: an eight-byte value of all ones is -1 as long long and would otherwise
    // come back negative.
    unsigned long long u = (unsigned long long)val;
    return u <= (unsigned long long)QV_SMALL_INT_MAX ? QV_OBJ_NEW_SMALL_INT(u) : qv_obj_new_int_from_ull(u);
}

// IEEE half precision from single precision: rounding on the 13th mantissa
// bit, subnormals by shifting, beyond the range infinity.
static uint16_t float_to_half(float f) {
    uint32_t x = __builtin_bit_cast(uint32_t, f);
    uint16_t sign = (uint16_t)((x >> 16) & 0x8000);
    uint32_t mant = x & 0x7FFFFF;
    int raw_exp = (int)((x >> 23) & 0xFF);
    if (raw_exp == 0xFF) {
        // Infinity keeps a zero mantissa; a NaN gets bit 9 set so that it stays a NaN, though its
        // payload is lost.
        return (uint16_t)(sign | 0x7C00 | (mant != 0 ? 0x200 : 0));
    }
    // Moves the exponent from bias 127 to bias 15: 1.0 has 127, which becomes 15 and ends as
    // 0x3C00.
    int exp = raw_exp - 127 + 15;
    if (exp >= 31) {
        return (uint16_t)(sign | 0x7C00);
    }
    if (exp <= 0) {
        // Below half of the smallest subnormal, 2^-24, so the result is a signed zero. Float zeros
        // end here too.
        if (exp < -10) {
            return sign;
        }
        // Subnormals have no implied leading one, so it is made explicit before shifting. For
        // 2^-15, exp is 0 and shift 14, giving 0x200.
        mant |= 0x800000;
        int shift = 14 - exp;
        uint32_t h = mant >> shift;
        // The highest bit shifted out decides the rounding, so ties go away from zero. A carry out
        // of 0x3FF gives 0x400, the smallest normal number.
        if ((mant >> (shift - 1)) & 1) {
            ++h;
        }
        return (uint16_t)(sign | h);
    }
    uint32_t h = ((uint32_t)exp << 10) | (mant >> 13);
    // 65520 gives 0x7BFF with this bit set, and the carry makes it 0x7C00, infinity.
    if (mant & 0x1000) {
        ++h; // a carry into the exponent is the right result
    }
    return (uint16_t)(sign | h);
}

static float half_to_float(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1F;
    uint32_t mant = h & 0x3FF;
    // Zero and subnormals count in units of 2^-24. Negating the float, not an integer, preserves
    // minus zero.
    if (exp == 0) {
        float f = ldexpf((float)mant, -24);
        return sign ? -f : f;
    }
    uint32_t bits = exp == 31 ? (sign | 0x7F800000 | (mant << 13)) : (sign | ((exp - 15 + 127) << 23) | (mant << 13));
    return __builtin_bit_cast(float, bits);
}

// Serves reads and writes alike, since reversing is its own inverse. The two buffers must not
// overlap.
static void copy_ordered(byte *dest, const byte *src, size_t size, bool big_endian) {
    // The board is little-endian; big-endian items are reversed.
    for (size_t i = 0; i < size; ++i) {
        dest[i] = src[big_endian ? size - 1 - i : i];
    }
}

static qv_obj_t get_val_at(char val_type, const byte *p, bool big_endian, bool always_big) {
    switch (val_type) {
        case 'f': {
            float f;
            copy_ordered((byte *)&f, p, 4, big_endian);
            return qv_obj_new_float(f);
        }
        case 'd': {
            double d;
            copy_ordered((byte *)&d, p, 8, big_endian);
            // Narrowed to single precision, so a stored double may not read back exactly.
            return qv_obj_new_float((float)d);
        }
        case 'e':
            return qv_obj_new_float(half_to_float((uint16_t)qv_binary_get_int(2, false, big_endian, p)));
        default: {
            size_t size = qv_binary_get_size('<', val_type == QV_BINARY_BYTEARRAY_CODE ? 'B' : val_type, nullptr);
            bool is_signed = is_signed_code(val_type);
            long long val = qv_binary_get_int(size, is_signed, big_endian, p);
            // Array reads set always_big, which sends eight-byte items to the long long
            // constructors even when int_value would pick a small int.
            if (always_big && size == 8) {
                return is_signed ? qv_obj_new_int_from_ll(val) : qv_obj_new_int_from_ull((unsigned long long)val);
            }
            return int_value(val, is_signed);
        }
    }
}

static void set_val_at(char val_type, byte *p, bool big_endian, qv_obj_t value) {
    switch (val_type) {
        case 'f': {
            float f = qv_obj_get_float(value);
            copy_ordered(p, (const byte *)&f, 4, big_endian);
            return;
        }
        case 'd': {
            double d = qv_obj_get_float(value);
            copy_ordered(p, (const byte *)&d, 8, big_endian);
            return;
        }
        case 'e':
            qv_binary_set_int(2, big_endian, p, float_to_half(qv_obj_get_float(value)));
            return;
        default: {
            char code = val_type == QV_BINARY_BYTEARRAY_CODE ? 'B' : val_type;
            size_t size = qv_binary_get_size('<', code, nullptr);
            set_int_checked(value, size, is_signed_code(code), big_endian, p);
            return;
        }
    }
}

// The index is not checked here; the caller must keep it within the items.
qv_obj_t qv_binary_get_val_array(char typecode, const void *items, size_t index) {
    size_t size = qv_binary_get_size('@', typecode, nullptr);
    return get_val_at(typecode, (const byte *)items + index * size, false, true);
}

void qv_binary_set_val_array(char typecode, void *items, size_t index, qv_obj_t value) {
    size_t size = qv_binary_get_size('@', typecode, nullptr);
    set_val_at(typecode, (byte *)items + index * size, false, value);
}

// Finds where the next item starts and moves *ptr past it before any value is converted.
static byte *aligned_item(char struct_type, char val_type, byte *p_base, byte **ptr, size_t *size) {
    size_t align;
    *size = qv_binary_get_size(struct_type, val_type, &align);
    byte *p = *ptr;
    if (struct_type == '@') {
        // Padding is counted from p_base, not from the machine address, so a sequence of calls
        // must keep the same base. With align 4, offset 5 moves to 8 and *ptr ends at offset 12.
        size_t offset = (size_t)(p - p_base);
        p = p_base + (offset + align - 1) / align * align;
    }
    *ptr = p + *size;
    return p;
}

// Successive calls walk a record through *ptr. Only '>' reverses bytes; '@' differs from '<' just
// in padding.
qv_obj_t qv_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr) {
    size_t size;
    byte *p = aligned_item(struct_type, val_type, p_base, ptr, &size);
    return get_val_at(val_type, p, struct_type == '>', false);
}

// Skipped padding bytes are left as they were, so a caller wanting them zero must clear the buffer
// beforehand.
void qv_binary_set_val(char struct_type, char val_type, qv_obj_t value, byte *p_base, byte **ptr) {
    size_t size;
    byte *p = aligned_item(struct_type, val_type, p_base, ptr, &size);
    set_val_at(val_type, p, struct_type == '>', value);
}
