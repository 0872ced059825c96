// The native string contracts other subsystems rely on: constructors give
// the interned copy when there is one, check UTF-8 and take over growable
// strings without copying; accessors refuse other types with the
// implicit-conversion message; equality spans interned and heap strings.
#include <string.h>

#include "tests/unit/errors_test_env.h"

namespace {

class StrTest : public ErrorsHeapTest {};

const qv_obj_str_t *heap_str(qv_obj_t o) {
    EXPECT_TRUE(qv_obj_is_obj(o));
    return QV_OBJ_TO_PTR(o);
}

TEST_F(StrTest, NewStrGivesTheInternedCopyOrAHeapCopy) {
    EXPECT_EQ(qv_obj_new_str("__name__", 8), QV_OBJ_NEW_QSTR(QV_QSTR___name__));
    EXPECT_EQ(qv_obj_new_str("", 0), QV_OBJ_NEW_QSTR(QV_QSTR_));

    const char *text = "not interned \xc3\xa9";
    qv_obj_t o = qv_obj_new_str(text, strlen(text));
    const qv_obj_str_t *s = heap_str(o);
    EXPECT_EQ(s->base.type, &qv_type_str);
    EXPECT_EQ(s->len, strlen(text));
    EXPECT_NE((const char *)s->data, text); // copied
    EXPECT_EQ(s->data[s->len], '\0');
    EXPECT_EQ(qv_str_hash_of(s), qstr_compute_hash((const byte *)text, strlen(text)));

    // A copy is always a new object, even for an interned text.
    EXPECT_TRUE(qv_obj_is_obj(qv_obj_new_str_copy(&qv_type_str, (const byte *)"__name__", 8)));
}

TEST_F(StrTest, InvalidUtf8IsAUnicodeErrorWithoutMessage) {
    const char *bad[] = {"\xff", "a\x80", "\xc3", "\xe2\x82", "\xf8\x88\x80\x80\x80"};
    for (const char *text : bad) {
        EXPECT_EQ(raised_by([&] { qv_obj_new_str(text, strlen(text)); }), "UnicodeError") << text;
        qv_obj_t exc = catch_exception([&] { qv_obj_new_str(text, strlen(text)); });
        EXPECT_TRUE(qv_obj_exception_match(exc, &qv_type_UnicodeError));
    }
    // bytes take any data.
    EXPECT_TRUE(qv_obj_is_type(qv_obj_new_bytes((const byte *)"\xff", 1), &qv_type_bytes));
}

TEST_F(StrTest, FromVstrTakesTheBufferOver) {
    vstr_t vstr;
    vstr_init(&vstr, 64);
    vstr_add_str(&vstr, "a text long enough to be nobody's name");
    const char *buf = vstr.buf;
    qv_obj_t o = qv_obj_new_str_from_vstr(&vstr);
    EXPECT_EQ((const char *)heap_str(o)->data, buf); // no copy
    EXPECT_EQ(heap_str(o)->data[heap_str(o)->len], '\0');
    EXPECT_EQ(vstr.buf, nullptr);
    EXPECT_EQ(vstr.len, 0u);

    // An interned text gives the qstr word and no object.
    vstr_init(&vstr, 16);
    vstr_add_str(&vstr, "__name__");
    EXPECT_EQ(qv_obj_new_str_from_vstr(&vstr), QV_OBJ_NEW_QSTR(QV_QSTR___name__));
    EXPECT_EQ(vstr.buf, nullptr);

    // A fixed buffer belongs to the caller: it is copied.
    char fixed[32] = "fixed buffer text";
    vstr_init_fixed_buf(&vstr, sizeof(fixed), fixed);
    vstr.len = strlen(fixed);
    o = qv_obj_new_bytes_from_vstr(&vstr);
    EXPECT_NE((const char *)heap_str(o)->data, fixed);
    EXPECT_EQ(std::string((const char *)heap_str(o)->data, heap_str(o)->len), "fixed buffer text");

    // Invalid UTF-8 frees the buffer and raises.
    vstr_init(&vstr, 16);
    vstr_add_str(&vstr, "\xc3(");
    EXPECT_NE(catch_exception([&] { qv_obj_new_str_from_vstr(&vstr); }), QV_OBJ_NULL);
    EXPECT_EQ(vstr.buf, nullptr);
}

TEST_F(StrTest, GetDataRefusesOtherTypesNamingThem) {
    size_t len;
    EXPECT_EQ(raised_by([&] { qv_obj_str_get_data(QV_OBJ_NEW_SMALL_INT(3), &len); }),
              "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(raised_by([&] { qv_obj_str_get_data(qv_const_none, &len); }),
              "TypeError: can't convert 'NoneType' object to str implicitly");
    EXPECT_EQ(raised_by([&] { qv_str_raise_implicit_conversion(qstr_obj("x")); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    EXPECT_EQ(raised_by([&] { qv_obj_str_get_qstr(qv_obj_new_bytes((const byte *)"ab", 2)); }),
              "TypeError: can't convert 'bytes' object to str implicitly");

    const char *data = qv_obj_str_get_data(qv_obj_new_bytes((const byte *)"\x00z", 2), &len);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(data[1], 'z');
    EXPECT_STREQ(qv_obj_str_get_str(qstr_obj("name")), "name");
}

TEST_F(StrTest, EqualityAcrossInternedAndHeapStrings) {
    qv_obj_t interned = QV_OBJ_NEW_QSTR(QV_QSTR___name__);
    qv_obj_t heap = qv_obj_new_str_copy(&qv_type_str, (const byte *)"__name__", 8);
    qv_obj_t other = qv_obj_new_str_copy(&qv_type_str, (const byte *)"__nbme__", 8);
    EXPECT_TRUE(qv_obj_str_equal(interned, heap));
    EXPECT_TRUE(qv_obj_str_equal(heap, interned));
    EXPECT_FALSE(qv_obj_str_equal(heap, other));
    EXPECT_FALSE(qv_obj_str_equal(interned, QV_OBJ_NEW_QSTR(QV_QSTR___main__)));
    EXPECT_TRUE(qv_obj_equal(interned, heap));
    EXPECT_FALSE(qv_obj_equal(heap, qv_obj_new_bytes((const byte *)"__name__", 8))); // str never equals bytes

    // An unknown hash (0) still compares by content.
    qv_obj_str_t *unhashed = (qv_obj_str_t *)QV_OBJ_TO_PTR(qv_obj_new_str_copy(&qv_type_str, (const byte *)"__name__", 8));
    unhashed->hash = 0;
    EXPECT_TRUE(qv_obj_str_equal(QV_OBJ_FROM_PTR(unhashed), interned));

    // Interning a heap str gives the existing number.
    EXPECT_EQ(qv_obj_str_get_qstr(heap), (qstr)QV_QSTR___name__);
}

// Long concatenations extend a shared buffer in place; a string that no
// longer ends its buffer's text must still give callers a NUL-terminated copy.
TEST_F(StrTest, ExtendedBuffersStillGiveTerminatedText) {
    std::string base_text(300, 'a');
    qv_obj_t base = qv_obj_new_str(base_text.data(), base_text.size());
    qv_obj_t first = qv_binary_op(QV_BINARY_OP_ADD, base, qstr_obj("x"));  // an exact buffer
    qv_obj_t second = qv_binary_op(QV_BINARY_OP_ADD, first, qstr_obj("y")); // a new buffer with room
    qv_obj_t third = qv_binary_op(QV_BINARY_OP_INPLACE_ADD, second, qstr_obj("z"));
    EXPECT_EQ(heap_str(third)->data, heap_str(second)->data); // extended in place
    EXPECT_EQ(heap_str(second)->data[302], 'z');               // second's end is followed by text

    const char *second_text = qv_obj_str_get_str(second);
    EXPECT_EQ(strlen(second_text), 302u);
    EXPECT_EQ(base_text + "xy", second_text);
    EXPECT_NE((const byte *)second_text, heap_str(third)->data); // its own copy now
    size_t len;
    const char *third_text = qv_obj_str_get_data(third, &len);
    EXPECT_EQ(len, 303u);
    EXPECT_EQ(base_text + "xyz", third_text);

    // The copy is no longer extended: a new value from it leaves it as it is.
    qv_obj_t fourth = qv_binary_op(QV_BINARY_OP_ADD, second, qstr_obj("w"));
    EXPECT_EQ(std::string(qv_obj_str_get_str(fourth)), base_text + "xyw");
    EXPECT_EQ(std::string(qv_obj_str_get_str(second)), base_text + "xy");
    EXPECT_EQ(std::string(qv_obj_str_get_str(third)), base_text + "xyz");
}

// The wide hash of large tables: the same for an interned text and a heap
// string of it, remembered by heap strings, never written into a constant.
TEST_F(StrTest, FullHashAgreesAndIsRemembered) {
    static QV_DEFINE_STR_OBJ(constant_obj, "__name__");
    qv_obj_t interned = QV_OBJ_NEW_QSTR(QV_QSTR___name__);
    qv_obj_t heap = qv_obj_new_str_copy(&qv_type_str, (const byte *)"__name__", 8);
    size_t h = qv_str_full_hash(interned);
    EXPECT_EQ(qv_str_full_hash(heap), h);
    EXPECT_EQ(heap_str(heap)->hash >> QV_STR_FULL_HASH_SHIFT, h); // remembered
    EXPECT_EQ(qv_str_full_hash(heap), h);
    EXPECT_EQ(qv_str_full_hash(QV_OBJ_FROM_PTR(&constant_obj)), h);
    EXPECT_EQ(constant_obj.hash, 0u); // constants are never written
    EXPECT_EQ(qv_str_hash_of(heap_str(heap)), qstr_hash(QV_QSTR___name__));

    // Long and concatenated texts, and bytes, hash by their text alone.
    std::string long_text(300, 'k');
    qv_obj_t a = qv_obj_new_str(long_text.data(), long_text.size());
    qv_obj_t b = qv_binary_op(QV_BINARY_OP_ADD, qv_obj_new_str(long_text.data(), 299), qstr_obj("k"));
    EXPECT_EQ(qv_str_full_hash(a), qv_str_full_hash(b));
    EXPECT_EQ(qv_str_full_hash(qv_obj_new_bytes((const byte *)"ab", 2)),
              qv_str_full_hash(qv_obj_new_bytes((const byte *)"ab", 2)));
    EXPECT_TRUE(qv_obj_str_equal(a, b));
}

} // namespace
