// SD cards in SPI mode: six-byte commands with a CRC-7 and R1 answers,
// data blocks behind a start token, written blocks answered by a
// data-response token, multi-block reads (CMD18 .. CMD12) and streamed
// multi-block writes (CMD25 .. stop token) that stay open between calls.
#include "shared-module/sdcardio/SDCard.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/run_cycle.h"
#include "supervisor/shared/tick.h"

namespace {

// The board's error numbers.
constexpr int EIO_ = 5;
constexpr int EAGAIN_ = 11;
constexpr int ETIMEDOUT_ = 116;

constexpr uint32_t BLOCK = 512;
constexpr uint32_t READY_TIMEOUT_MS = 300;
constexpr uint32_t RESPONSE_TIMEOUT_MS = 500;
constexpr uint32_t BUS_LOCK_TIMEOUT_MS = 250;
constexpr int INIT_BAUDRATE = 250000;
constexpr uint32_t INIT_LOOP_DELAY_MS = 50;
// A card may take up to a second to leave its idle state: ACMD41 is retried that long.
constexpr uint32_t INIT_TIMEOUT_MS = 1000;
constexpr int CMD0_ATTEMPTS = 5;

constexpr uint8_t TOKEN_DATA = 0xFE;
constexpr uint8_t TOKEN_MULTI_WRITE = 0xFC;
constexpr uint8_t TOKEN_STOP = 0xFD;

// CRC-7 with polynomial x^7 + x^3 + 1, one bit at a time from the top. The result fills the low
// seven bits; cmd shifts it up and adds the end bit. CMD0 with argument 0 gives 0x4A, sent as
// 0x95.
uint8_t crc7(const uint8_t *data, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            bool in = (data[i] >> bit) & 1;
            bool top = (crc >> 6) & 1;
            crc = uint8_t((crc << 1) & 0x7F);
            if (in != top) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

// Takes the bus, sets this card's clock and selects the card; after true the caller must end with
// extraclock_and_unlock_bus. False leaves the bus unlocked, and also covers a deinitialised card,
// whose bus is null.
bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr || !common_hal_busio_spi_wait_for_lock(self->bus, BUS_LOCK_TIMEOUT_MS)) {
        return false;
    }
    // With no program running only a persistent mount may use the card, and the lock just taken
    // has to be given back.
    if (!vm_is_running() && !self->persistent_mount) {
        common_hal_busio_spi_unlock(self->bus);
        return false;
    }
    common_hal_busio_spi_configure(self->bus, uint32_t(self->baudrate), 0, 0, 8);
    common_hal_digitalio_digitalinout_set_value(&self->cs, false);
    return true;
}

void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    // A card lets go of its data line only on a clock after deselection, so one more byte is sent
    // before others get the bus.
    common_hal_digitalio_digitalinout_set_value(&self->cs, true);
    uint8_t ones = 0xFF;
    common_hal_busio_spi_write(self->bus, &ones, 1);
    common_hal_busio_spi_unlock(self->bus);
}

bool read_bytes(sdcardio_sdcard_obj_t *self, uint8_t *buf, size_t len) {
    return common_hal_busio_spi_read(self->bus, buf, len, 0xFF);
}

bool write_bytes(sdcardio_sdcard_obj_t *self, const uint8_t *buf, size_t len) {
    return common_hal_busio_spi_write(self->bus, buf, len);
}

// The first byte b with ((b & mask) == value) != not_match, or -1 after
// timeout_ms (or a failed transfer).
int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t value, bool not_match,
                             uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    while (supervisor_ticks_ms64() <= deadline) {
        uint8_t b;
        if (!read_bytes(self, &b, 1)) {
            return -1;
        }
        if (((b & mask) == value) != not_match) {
            return b;
        }
    }
    return -1;
}

// The card holds the line low while busy, so a full 0xFF means it can take a command or a block.
bool wait_for_ready(sdcardio_sdcard_obj_t *self) {
    return wait_for_masked_response(self, 0xFF, 0xFF, false, READY_TIMEOUT_MS) >= 0;
}

int wait_for_response(sdcardio_sdcard_obj_t *self, uint8_t value) {
    return wait_for_masked_response(self, 0xFF, value, false, RESPONSE_TIMEOUT_MS);
}

int exit_cmd25(sdcardio_sdcard_obj_t *self) {
    // Cleared before the stop token goes out, so a failed close is reported once and the next
    // command does not repeat it.
    self->in_cmd25 = false;
    const uint8_t stop[] = {TOKEN_STOP, 0xFF};
    write_bytes(self, stop, sizeof stop);
    return wait_for_response(self, 0x00) >= 0 ? 0 : -EIO_;
}

// Sends one command and returns its R1 byte or a negative errno. With a null response it stops
// after R1; otherwise response_len bytes are read, and data_block adds the wait for the start
// token before them and drops the two CRC bytes after them. CMD0 and CMD12 pass wait as false.
int cmd(sdcardio_sdcard_obj_t *self, uint8_t index, uint32_t arg, uint8_t *response, size_t response_len,
        bool data_block, bool wait) {
    // An open write stream has to end before another command, including a CMD25 that starts a
    // stream at a different block.
    if (self->in_cmd25) {
        int r = exit_cmd25(self);
        if (r != 0) {
            return r;
        }
    }
    uint8_t frame[6] = {uint8_t(0x40 | index), uint8_t(arg >> 24), uint8_t(arg >> 16), uint8_t(arg >> 8),
                        uint8_t(arg), 0};
    frame[5] = uint8_t(crc7(frame, 5) << 1 | 1);
    if (wait && !wait_for_ready(self)) {
        return -ETIMEDOUT_;
    }
    if (!write_bytes(self, frame, sizeof frame)) {
        return -EIO_;
    }
    // R1 is the first byte with its top bit clear; an idle line reads 0xFF.
    int r1 = wait_for_masked_response(self, 0x80, 0x00, false, RESPONSE_TIMEOUT_MS);
    if (r1 < 0) {
        return -EIO_;
    }
    if (response == nullptr) {
        return r1;
    }
    if (data_block && wait_for_response(self, TOKEN_DATA) < 0) {
        return -EIO_;
    }
    uint8_t crc[2];
    if (!read_bytes(self, response, response_len) || (data_block && !read_bytes(self, crc, 2))) {
        return -EIO_;
    }
    return r1;
}

[[noreturn]] void fail_init(sdcardio_sdcard_obj_t *self, qv_rom_error_text_t message) {
    // The closing clocks need the chip select and the bus, so they come before both are given up.
    // The null bus marks the object as deinitialised before the raise.
    extraclock_and_unlock_bus(self);
    common_hal_digitalio_digitalinout_deinit(&self->cs);
    self->bus = nullptr;
    qv_raise_OSError_msg(message);
}

// CMD55 then ACMD41 until the card leaves idle, for up to a second.
bool wait_for_card_ready(sdcardio_sdcard_obj_t *self, uint32_t acmd41_arg) {
    uint8_t ocr[4];
    uint64_t deadline = supervisor_ticks_ms64() + INIT_TIMEOUT_MS;
    while (supervisor_ticks_ms64() <= deadline) {
        qv_hal_delay_ms(INIT_LOOP_DELAY_MS);
        if (acmd41_arg != 0) {
            cmd(self, 58, 0, ocr, sizeof ocr, false, true);
        }
        // CMD55 covers only the one command after it, so it is repeated before each ACMD41. An R1
        // of 0 means the idle bit has gone; 1 means the card is still starting.
        cmd(self, 55, 0, nullptr, 0, false, true);
        if (cmd(self, 41, acmd41_arg, nullptr, 0, false, true) == 0) {
            return true;
        }
    }
    return false;
}

// Start-up in fixed order: CMD0 to reach idle, CMD8 to tell card versions apart, ACMD41 until
// ready, CMD9 for the size, CMD16 for the block length. Needs the bus locked and in_cmd25 false; a
// failed step does not return, since fail_init raises.
void init_card(sdcardio_sdcard_obj_t *self) {
    uint8_t ones[10];
    memset(ones, 0xFF, sizeof ones);
    // 80 clocks with the card deselected wake it into SPI mode.
    common_hal_digitalio_digitalinout_set_value(&self->cs, true);
    write_bytes(self, ones, sizeof ones);
    common_hal_digitalio_digitalinout_set_value(&self->cs, false);
    bool idle = false;
    for (int i = 0; i < CMD0_ATTEMPTS && !idle; i++) {
        // The result is ignored: CMD0 is tried whether or not the line reads ready.
        wait_for_ready(self);
        idle = cmd(self, 0, 0, nullptr, 0, true, false) == 1;
    }
    if (!idle) {
        fail_init(self, QV_ERROR_TEXT("no SD card"));
    }
    uint8_t r7[4];
    int r1 = cmd(self, 8, 0x1AA, r7, sizeof r7, false, true);
    // An R1 of 1 is the idle bit alone; 5 adds the illegal-command bit, from a card too old to
    // know CMD8.
    if (r1 == 1) {
        if (!wait_for_card_ready(self, 0x40000000)) {
            fail_init(self, QV_ERROR_TEXT("timeout waiting for v2 card"));
        }
        uint8_t ocr[4];
        cmd(self, 58, 0, ocr, sizeof ocr, false, true);
        // Set for high-capacity cards, which are addressed by block. Others keep the constructor's
        // 512, so block 3 becomes address 1536.
        if (ocr[0] & 0x40) {
            self->cdv = 1;
        }
    } else if (r1 == 5) {
        // A version-1 card: ACMD41 is an application command too.
        if (!wait_for_card_ready(self, 0)) {
            fail_init(self, QV_ERROR_TEXT("timeout waiting for v1 card"));
        }
    } else {
        fail_init(self, QV_ERROR_TEXT("couldn't determine SD card version"));
    }
    uint8_t csd[16];
    if (cmd(self, 9, 0, csd, sizeof csd, true, true) != 0) {
        fail_init(self, QV_ERROR_TEXT("no response from SD card"));
    }
    // The top two bits name the CSD layout, which decides where the size fields lie.
    int version = csd[0] >> 6;
    if (version == 1) {
        self->sectors = ((uint32_t(csd[8]) << 8 | csd[9]) + 1) * 1024;
    } else if (version == 0) {
        uint32_t block_length = 1u << (csd[5] & 0x0F);
        uint32_t device_size = uint32_t(csd[6] & 3) << 10 | uint32_t(csd[7]) << 2 | csd[8] >> 6;
        uint32_t multiplier = 1u << (((csd[9] & 3) << 1 | csd[10] >> 7) + 2);
        // A block length of 1024, a multiplier of 512 and a device size of 3839 give 2 * 512 *
        // 3840 = 3932160 sectors.
        self->sectors = block_length / BLOCK * multiplier * (device_size + 1);
    } else {
        fail_init(self, QV_ERROR_TEXT("SD card CSD format not supported"));
    }
    if (cmd(self, 16, BLOCK, nullptr, 0, false, true) != 0) {
        fail_init(self, QV_ERROR_TEXT("can't set 512 block size"));
    }
}

int readblocks(sdcardio_sdcard_obj_t *self, uint8_t *buf, uint32_t start_block, uint32_t nblocks) {
    uint32_t address = start_block * uint32_t(self->cdv);
    if (nblocks == 1) {
        return cmd(self, 17, address, buf, BLOCK, true, true);
    }
    int result = cmd(self, 18, address, nullptr, 0, false, true);
    if (result != 0) {
        return result; // an error, or the card's error bits: nothing to read
    }
    // Stops at the first failed block but still goes on to CMD12, because the card keeps sending
    // until it is told to stop.
    for (uint32_t i = 0; i < nblocks && result == 0; i++) {
        uint8_t crc[2];
        if (wait_for_response(self, TOKEN_DATA) < 0 || !read_bytes(self, buf + i * BLOCK, BLOCK) ||
            !read_bytes(self, crc, 2)) {
            result = -EIO_; // a block that never came is an error, not stale data
        }
    }
    // No ready wait: in the middle of a read the line carries data and need not settle at 0xFF.
    int r = cmd(self, 12, 0, nullptr, 0, false, false);
    // A nonzero byte may be left over from the data, so reading goes on until 0x00 or a byte with
    // the top bit set. A positive value left in r is not reported as an error.
    while (r > 0) {
        uint8_t b;
        if (!read_bytes(self, &b, 1) || (b & 0x80)) {
            break;
        }
        r = b;
    }
    return result != 0 ? result : (r < 0 ? r : 0);
}

// Closes the stream (the caller releases the bus) and returns err.
int close_stream(sdcardio_sdcard_obj_t *self, int err) {
    // With the flag cleared, the next write sends a fresh CMD25 even if its start matches
    // next_block.
    self->in_cmd25 = false;
    return err;
}

int writeblocks(sdcardio_sdcard_obj_t *self, const uint8_t *buf, uint32_t start_block, uint32_t nblocks) {
    // A write that starts where the last one ended continues the open stream without a command:
    // two blocks at 100 leave next_block at 102, and a write at 102 just goes on.
    if (!self->in_cmd25 || start_block != self->next_block) {
        int r = cmd(self, 25, start_block * uint32_t(self->cdv), nullptr, 0, false, true);
        if (r != 0) {
            // Positive R1 error bits become -EIO_ here, so a write returns 0 or a negative errno,
            // while a multi-block read can pass the bits on.
            return r < 0 ? r : -EIO_;
        }
        self->in_cmd25 = true;
    }
    for (uint32_t i = 0; i < nblocks; i++) {
        self->next_block = start_block + i;
        if (!wait_for_ready(self)) {
            return close_stream(self, -ETIMEDOUT_);
        }
        // Cards do not check data CRCs in SPI mode by default, so two filler bytes hold the place
        // of the checksum.
        const uint8_t token = TOKEN_MULTI_WRITE, crc[2] = {0xFF, 0xFF};
        write_bytes(self, &token, 1);
        write_bytes(self, buf + i * BLOCK, BLOCK);
        write_bytes(self, crc, 2);
        // The answer has the form xxx0sss1, which mask 0x11 tells apart from idle 0xFF. For
        // example 0xE5 has 0x05 in its low five bits: accepted.
        int response = wait_for_masked_response(self, 0x11, 0x01, false, RESPONSE_TIMEOUT_MS);
        // No answer is no acceptance: a pulled card must not look written.
        if (response < 0 || (response & 0x1F) != 0x05) {
            return close_stream(self, -EIO_);
        }
        // Busy reads as 0x00, so the first other byte ends this wait; the ready check before the
        // next block still asks for a full 0xFF.
        if (wait_for_masked_response(self, 0xFF, 0x00, true, RESPONSE_TIMEOUT_MS) < 0) {
            return close_stream(self, -EIO_);
        }
    }
    self->next_block = start_block + nblocks;
    return 0;
}

} // namespace

void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus,
                                          const mcu_pin_obj_t *cs, int baudrate) {
    self->persistent_mount = false;
    self->bus = bus;
    common_hal_digitalio_digitalinout_construct(&self->cs, cs);
    common_hal_digitalio_digitalinout_switch_to_output(&self->cs, true, DRIVE_MODE_PUSH_PULL);
    self->cdv = 512;
    self->baudrate = INIT_BAUDRATE;
    self->sectors = 0;
    self->in_cmd25 = false;
    self->next_block = 0;
    // The fields above have to be set by now: locking reads bus, persistent_mount and baudrate,
    // and the start-up commands read in_cmd25.
    if (!lock_and_configure_bus(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->cs);
        self->bus = nullptr;
        qv_raise_OSError(EAGAIN_);
    }
    init_card(self);
    extraclock_and_unlock_bus(self);
    // Start-up ran at INIT_BAUDRATE; the requested rate takes effect at the next lock, which
    // configures the bus again.
    self->baudrate = baudrate;
}

bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self) {
    return self->bus == nullptr;
}

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        return;
    }
    // Has to run while bus is still set, because ending an open write stream needs it.
    common_hal_sdcardio_sdcard_sync(self);
    self->bus = nullptr;
    common_hal_digitalio_digitalinout_deinit(&self->cs);
}

uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) {
    return self->sectors;
}

int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT_;
    }
    // Block data is not buffered here, so ending the open stream is all there is to do.
    int r = self->in_cmd25 ? exit_cmd25(self) : 0;
    extraclock_and_unlock_bus(self);
    return r;
}

int sdcardio_sdcard_readblocks(void *self_in, uint8_t *buf, uint32_t start_block, uint32_t nblocks) {
    auto *self = static_cast<sdcardio_sdcard_obj_t *>(self_in);
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT_;
    }
    int r = readblocks(self, buf, start_block, nblocks);
    extraclock_and_unlock_bus(self);
    return r;
}

int sdcardio_sdcard_writeblocks(void *self_in, const uint8_t *buf, uint32_t start_block, uint32_t nblocks) {
    auto *self = static_cast<sdcardio_sdcard_obj_t *>(self_in);
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT_;
    }
    // The stream may stay open after the card is deselected and the bus released; a sync, or a
    // command for other blocks, ends it.
    int r = writeblocks(self, buf, start_block, nblocks);
    extraclock_and_unlock_bus(self);
    return r;
}

bool sdcardio_sdcard_ioctl(void *self_in, uint32_t op, uint32_t arg, uint32_t *out_value) {
    auto *self = static_cast<sdcardio_sdcard_obj_t *>(self_in);
    *out_value = 0;
    switch (op) {
    // Deinit through this interface only syncs: the object keeps its bus and chip select.
    case BDEV_OP_DEINIT:
    case BDEV_OP_SYNC:
        return common_hal_sdcardio_sdcard_sync(self) == 0;
    case BDEV_OP_BLOCK_COUNT:
        if (common_hal_sdcardio_sdcard_deinited(self)) {
            raise_deinited_error();
        }
        *out_value = self->sectors;
        return true;
    case BDEV_OP_BLOCK_SIZE:
        *out_value = BLOCK;
        return true;
    default:
        return false;
    }
}

void sdcardio_init(void) {
}

void automount_sd_card(void) {
}
