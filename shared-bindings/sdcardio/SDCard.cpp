// sdcardio.SDCard's Python face; storage.VfsFat binds its native block
// functions directly (extmod/vfs_blockdev.cpp).
#include "shared-module/sdcardio/SDCard.h"

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

// An unchecked cast, used directly by deinit, which has to work on a card that is already
// deinitialised. The other methods go through live.
sdcardio_sdcard_obj_t *card_of(qv_obj_t self_in) {
    return static_cast<sdcardio_sdcard_obj_t *>(QV_OBJ_TO_PTR(self_in));
}

// Raises for a deinitialised card, so the block methods, count and sync do not reach the
// shared-module code without a bus.
sdcardio_sdcard_obj_t *live(qv_obj_t self_in) {
    sdcardio_sdcard_obj_t *self = card_of(self_in);
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Both the bus and the chip select pin are checked before anything is allocated, so a wrong
// argument raises without leaving a card object behind. The baud rate is 8000000 unless given.
qv_obj_t sdcard_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    enum { ARG_spi, ARG_cs, ARG_baudrate };
    static const qv_arg_t allowed_args[] = {
        {QV_QSTR_spi, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_cs, QV_ARG_REQUIRED | QV_ARG_OBJ, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_baudrate, QV_ARG_INT, {.u_int = 8000000}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed_args)];
    qv_arg_parse_all_kw_array(n_args, n_kw, args, QV_ARRAY_SIZE(allowed_args), allowed_args, vals);
    busio_spi_obj_t *spi = validate_obj_is_spi_bus(vals[ARG_spi].u_obj, QV_QSTR_spi);
    const mcu_pin_obj_t *cs = validate_obj_is_free_pin(vals[ARG_cs].u_obj, QV_QSTR_cs);
    auto *self = qv_obj_malloc_with_finaliser(sdcardio_sdcard_obj_t, &sdcardio_SDCard_type);
    // Cleared before construct, which may raise once the object already has a finaliser. A deinit
    // at collection time then finds null here instead of an undefined pointer.
    self->bus = nullptr;
    common_hal_sdcardio_sdcard_construct(self, spi, cs, int(vals[ARG_baudrate].u_int));
    return QV_OBJ_FROM_PTR(self);
}

// The count is in blocks, not bytes: 2048 blocks of 512 bytes are 1 MiB. It is converted as
// unsigned, so large counts do not turn negative.
qv_obj_t sdcard_count(qv_obj_t self_in) {
    return qv_obj_new_int_from_uint(common_hal_sdcardio_sdcard_get_blockcount(live(self_in)));
}
QV_DEFINE_CONST_FUN_OBJ_1(sdcard_count_obj, sdcard_count);

// Also serves as __del__. It skips the live check, so collecting a card that was deinitialised by
// hand does not raise the deinited error here.
qv_obj_t sdcard_deinit(qv_obj_t self_in) {
    common_hal_sdcardio_sdcard_deinit(card_of(self_in));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(sdcard_deinit_obj, sdcard_deinit);

// The buffer's whole blocks; ValueError unless its length is a multiple of
// the block size.
qv_buffer_info_t blocks_of(qv_obj_t buf, qv_uint_t access) {
    qv_buffer_info_t info;
    // The access flag states what the caller will do with the memory, so a read-only object such
    // as bytes is refused when QV_BUFFER_WRITE is asked for.
    qv_get_buffer_raise(buf, &info, access);
    // 1024 bytes pass as two blocks and 700 raise. An empty buffer passes too, as zero blocks.
    if (info.len % 512 != 0) {
        qv_raise_ValueError_varg(QV_ERROR_TEXT("Buffer length must be a multiple of %d"), 512);
    }
    return info;
}

// Turns the block functions' result convention into exceptions: a negative result is a negated
// errno, so -5 raises OSError(5), and zero or more counts as success. The native functions return
// codes because the filesystem layer calls them as well, through the protocol table below.
void check(int result) {
    if (result < 0) {
        qv_raise_OSError(-result);
    }
}

// The card's data is stored into buf, so the buffer is requested for writing. Its length alone
// decides how many blocks are read, beginning at start_block.
qv_obj_t sdcard_readblocks(qv_obj_t self_in, qv_obj_t start_block, qv_obj_t buf) {
    sdcardio_sdcard_obj_t *self = live(self_in);
    qv_buffer_info_t info = blocks_of(buf, QV_BUFFER_WRITE);
    check(sdcardio_sdcard_readblocks(self, static_cast<uint8_t *>(info.buf), uint32_t(qv_obj_get_int(start_block)),
                                     uint32_t(info.len / 512)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_3(sdcard_readblocks_obj, sdcard_readblocks);

// A failed sync surfaces here as OSError, so a script that needs to know its data arrived should
// call this and not rely on writeblocks alone.
qv_obj_t sdcard_sync(qv_obj_t self_in) {
    check(common_hal_sdcardio_sdcard_sync(live(self_in)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_1(sdcard_sync_obj, sdcard_sync);

// The mirror of readblocks: buf is the source, so read access is enough and a bytes object will
// do.
qv_obj_t sdcard_writeblocks(qv_obj_t self_in, qv_obj_t start_block, qv_obj_t buf) {
    sdcardio_sdcard_obj_t *self = live(self_in);
    qv_buffer_info_t info = blocks_of(buf, QV_BUFFER_READ);
    check(sdcardio_sdcard_writeblocks(self, static_cast<const uint8_t *>(info.buf),
                                      uint32_t(qv_obj_get_int(start_block)), uint32_t(info.len / 512)));
    return qv_const_none;
}
QV_DEFINE_CONST_FUN_OBJ_3(sdcard_writeblocks_obj, sdcard_writeblocks);

const qv_rom_map_elem_t sdcard_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_count), QV_ROM_PTR(&sdcard_count_obj)},
    {QV_ROM_QSTR(QV_QSTR_deinit), QV_ROM_PTR(&sdcard_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&sdcard_deinit_obj)},
    {QV_ROM_QSTR(QV_QSTR_readblocks), QV_ROM_PTR(&sdcard_readblocks_obj)},
    {QV_ROM_QSTR(QV_QSTR_sync), QV_ROM_PTR(&sdcard_sync_obj)},
    {QV_ROM_QSTR(QV_QSTR_writeblocks), QV_ROM_PTR(&sdcard_writeblocks_obj)},
};
QV_DEFINE_CONST_DICT(sdcard_locals_dict, sdcard_locals_table);

const qv_rom_map_elem_t sdcardio_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_sdcardio)},
    {QV_ROM_QSTR(QV_QSTR_SDCard), QV_ROM_PTR(&sdcardio_SDCard_type)},
};
QV_DEFINE_CONST_DICT(sdcardio_module_globals, sdcardio_module_globals_table);

// The native route to the same card, used without going through the Python methods. Calls made
// this way skip live and blocks_of, so the three functions get no deinit or length check from this
// layer.
const qv_vfs_blockdev_p_t sdcard_blockdev_p = {
    QV_QSTR_protocol_blockdev, sdcardio_sdcard_readblocks, sdcardio_sdcard_writeblocks, sdcardio_sdcard_ioctl,
};

} // namespace

// The protocol slot is what lets native code find the block functions from the object's type; the
// locals dict serves Python callers.
QV_DEFINE_CONST_OBJ_TYPE(sdcardio_SDCard_type, QV_QSTR_SDCard, QV_TYPE_FLAG_NONE, make_new, sdcard_make_new,
                         protocol, &sdcard_blockdev_p, locals_dict, &sdcard_locals_dict);
QV_DEFINE_CONST_MODULE(sdcardio_module, sdcardio_module_globals);
