// SPI device models: a logger for byte-exact checks and an SD card in SPI
// mode over an image file.
#include <sim/gpio.h>
#include <sim/spi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// Turns each byte the controller clocks out into an answer byte, with all state kept per device.
// In the logger, begin opens a record and exchange fills it, so begin has to come first. In the
// card, exchange picks the outgoing byte from a queue, then from a busy count, and only then hands
// the incoming byte to a parser that collects command frames or write data; commands put their
// answers into that same queue. Blocks are read from the image as they are queued and written to
// it as they complete. The factory functions at the end build the devices, and the card's checks
// that the capacity register can express the image size.
std::string hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<uint8_t> unhex(const std::string &text) {
    std::vector<uint8_t> out;
    // Takes whole digit pairs, so an odd last digit is dropped: "abc" gives the single byte 0xAB.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(uint8_t(strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

class Logger : public SimSpiDevice {
public:
    explicit Logger(const std::string &reply_hex) : reply(unhex(reply_hex)) {}

    void attached(int pin) override { cs_pin = pin; }
    void begin(bool newly_selected, uint32_t frequency, uint16_t operation) override {
        // A transfer with chip select still held continues the last record. The empty check covers
        // the log having been cleared while selected, since exchange writes to log.back() and
        // needs a record there.
        if (newly_selected || log.empty()) {
            uint64_t changes = cs_changes();
            log.push_back({frequency, operation, {}, {}, changes, changes});
        }
    }
    uint8_t exchange(uint8_t mosi) override {
        // Reply bytes repeat from the start once used up, and the position carries on across
        // transactions.
        uint8_t miso = reply.empty() ? 0xFF : reply[counter++ % reply.size()];
        log.back().mosi.push_back(mosi);
        log.back().miso.push_back(miso);
        log.back().cs_at_last_byte = cs_changes();
        return miso;
    }
    std::string dump() const override {
        std::string out = "{\"model\": \"logger\", \"transactions\": [";
        for (size_t i = 0; i < log.size(); i++) {
            // The line alternates from the selected level: every second
            // change after the last byte is a deselection.
            uint64_t until = i + 1 < log.size() ? log[i + 1].cs_at_begin : cs_changes();
            char head[128];
            // Rounding up makes the count right with or without a following selection. Deselected
            // once at the end of the log: 1 change, (1 + 1) / 2 = 1. Deselected and selected again
            // for the next record: 2 changes, 3 / 2 = 1. A pulse and then the end: 3 changes, 4 /
            // 2 = 2.
            snprintf(head, sizeof head, "%s{\"frequency\": %u, \"operation\": %u, \"deselections\": %llu, ",
                     i ? ", " : "", log[i].frequency, log[i].operation,
                     (unsigned long long)((until - log[i].cs_at_last_byte + 1) / 2));
            out += head + std::string("\"mosi\": \"") + hex(log[i].mosi) + "\", \"miso\": \"" + hex(log[i].miso) +
                   "\"}";
        }
        return out + "]}";
    }
    bool set(const std::string &name, const std::string &value) override {
        if (name == "clear") {
            log.clear();
            return true;
        }
        if (name == "reply") {
            reply = unhex(value);
            // A new reply starts from its first byte, not from where the old one had got to.
            counter = 0;
            return true;
        }
        return false;
    }

private:
    // Before a pin is attached there is nothing to count, so the count stays 0.
    uint64_t cs_changes() const { return cs_pin >= 0 ? sim_gpio_change_count(cs_pin) : 0; }

    struct Transaction {
        uint32_t frequency;
        uint16_t operation;
        std::vector<uint8_t> mosi, miso;
        uint64_t cs_at_begin, cs_at_last_byte; // the chip select's change count
    };
    int cs_pin = -1;
    std::vector<uint8_t> reply;
    size_t counter = 0;
    std::vector<Transaction> log;
};

// CRC-7 with polynomial x^7 + x^3 + 1, highest bit first, starting from 0. Bit 7 holds the bit
// just shifted out; the next shift or the final mask drops it. The frame 40 00 00 00 00 (CMD0)
// gives 0x4A, sent as 0x95 once shifted left with the end bit set.
uint8_t crc7(const uint8_t *data, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; bit++) {
            crc <<= 1;
            if (((byte << bit) ^ crc) & 0x80) {
                crc ^= 0x09;
            }
        }
    }
    return crc & 0x7F;
}

// CRC-16 with polynomial 0x1021, highest bit first, starting from 0; callers send the high byte
// first.
uint16_t crc16(const uint8_t *data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; bit++) {
            crc = crc & 0x8000 ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
        }
    }
    return crc;
}

constexpr size_t BLOCK = 512;

// The size multiplier a standard card's CSD gives for blocks: blocks =
// (size + 1) * 2^(multiplier + 2) with size below 4096; -1 when none fits.
int sdsc_multiplier(uint64_t blocks) {
    // The smallest multiplier that fits wins. For 32768 blocks (16 MiB), 0 would need 8192 units
    // of 4, which is too many, while 1 gives exactly 4096 units of 8.
    for (int mult = 0; mult < 8; mult++) {
        uint64_t unit = 4u << mult;
        if (blocks % unit == 0 && blocks / unit <= 4096) {
            return mult;
        }
    }
    return -1;
}
constexpr int BUSY_BYTES = 8; // how long a write keeps the card busy

// An SD card in SPI mode: commands of six bytes with a checked CRC-7 and R1
// answers, data blocks with start tokens and CRC-16, multi-block reads
// (CMD18 .. CMD12) and writes (CMD25 .. stop token) into the image.
// Faults: "absent" (never answers), "crc" (reports every command and block
// as corrupt), "garbage" (answers random bytes) and "pull_after" N blocks
// written (then gone, as if pulled).
class SdCard : public SimSpiDevice {
public:
    SdCard(int fd, uint64_t blocks, bool high_capacity) : fd(fd), blocks(blocks), high_capacity(high_capacity) {}
    ~SdCard() override { close(fd); }

    uint8_t exchange(uint8_t mosi) override {
        // Checked before anything else, so a card that is gone neither answers nor parses what it
        // is sent. The count rises with the last byte of block N, so the host no longer gets the
        // data response for that block.
        if (absent || (pull_after >= 0 && blocks_written >= uint64_t(pull_after))) {
            return 0xFF;
        }
        if (garbage) {
            return uint8_t(random());
        }
        // Full duplex: what goes out was decided before this byte came in.
        if (out.empty() && streaming) {
            queue_block(stream_block++);
        }
        uint8_t miso = 0xFF;
        if (!out.empty()) {
            miso = out.front();
            // Busy bytes start counting down only after the queue is empty, so a response goes out
            // before the zeros.
            out.pop_front();
        } else if (busy > 0) {
            busy--;
            miso = 0x00;
        }
        // Has to come after miso is chosen: an answer caused by this byte can go out with the next
        // one at the earliest.
        take(mosi);
        return miso;
    }

    std::string dump() const override {
        char text[256];
        snprintf(text, sizeof text,
                 "{\"model\": \"sdcard\", \"blocks\": %llu, \"high_capacity\": %s, \"ready\": %s, \"commands\": %llu, "
                 "\"blocks_read\": %llu, \"blocks_written\": %llu, \"crc_errors\": %llu}",
                 (unsigned long long)blocks, high_capacity ? "true" : "false", ready ? "true" : "false",
                 (unsigned long long)commands, (unsigned long long)blocks_read, (unsigned long long)blocks_written,
                 (unsigned long long)crc_errors);
        return text;
    }

    bool set(const std::string &name, const std::string &value) override {
        if (name == "absent") {
            absent = value == "1" || value == "true";
        } else if (name == "garbage") {
            garbage = value == "1" || value == "true";
        } else if (name == "crc") {
            bad_crc = value == "1" || value == "true";
        } else if (name == "pull_after") {
            pull_after = atoi(value.c_str());
            // Restarts the count so that N is measured from this setting; the dump shows the
            // restarted count too.
            blocks_written = 0;
        } else if (name == "insert") {
            absent = bad_crc = garbage = false;
            pull_after = -1;
            // The card comes back uninitialised, so the host must go through start-up again before
            // it can read or write.
            ready = idle = false;
        } else {
            return false;
        }
        return true;
    }

private:
    void answer(std::initializer_list<uint8_t> bytes) {
        out.push_back(0xFF); // one byte of command response time
        out.insert(out.end(), bytes);
    }

    // R1 flags used here: 0x01 idle, 0x04 illegal command, 0x08 CRC error, 0x40 parameter error.
    // The "crc" fault sets 0x08 in every R1.
    uint8_t r1(uint8_t flags = 0) const { return uint8_t((idle ? 0x01 : 0x00) | flags | (bad_crc ? 0x08 : 0)); }

    void queue_block(uint64_t block) {
        uint8_t data[BLOCK];
        if (block >= blocks || pread(fd, data, BLOCK, off_t(block * BLOCK)) != ssize_t(BLOCK)) {
            out.push_back(0x08); // data error token: out of range
            // Running past the last block ends a multi-block read with the error token instead of
            // repeating it.
            streaming = false;
            return;
        }
        out.push_back(0xFF);
        // The start token, which tells the host that data begins with the next byte. With the
        // filler byte, 512 data bytes and CRC a block takes 516 bytes.
        out.push_back(0xFE);
        out.insert(out.end(), data, data + BLOCK);
        uint16_t crc = crc16(data, BLOCK);
        out.push_back(uint8_t(crc >> 8));
        out.push_back(uint8_t(crc));
        // Counts blocks queued, even if CMD12 cuts the sending short.
        blocks_read++;
    }

    // The block a command's address names, or -1 (address error).
    int64_t block_of(uint32_t arg) const {
        // For a standard card, address 1024 is block 2 and 1000 is refused as unaligned; for a
        // high-capacity card, 1024 is block 1024.
        uint64_t block = high_capacity ? arg : arg / BLOCK;
        if ((!high_capacity && arg % BLOCK) || block >= blocks) {
            return -1;
        }
        return int64_t(block);
    }

    void csd(uint8_t *c) const {
        memset(c, 0, 16);
        if (high_capacity) {
            // Capacity in units of 1024 blocks, less one. The factory accepts only non-zero
            // multiples of 1024, so the subtraction cannot wrap.
            uint32_t size = uint32_t(blocks / 1024 - 1);
            c[0] = 0x40;
            c[5] = 0x59;
            c[7] = uint8_t(size >> 16 & 0x3F);
            c[8] = uint8_t(size >> 8);
            c[9] = uint8_t(size);
        } else {
            int mult = sdsc_multiplier(blocks);
            uint32_t size = uint32_t(blocks / (4u << mult) - 1);
            c[5] = 0x59; // block length 2^9
            // The 12-bit size is spread over three bytes and the 3-bit multiplier over two. For
            // 32768 blocks the multiplier is 1 and the size 4095, giving bytes 6 to 10 as 03 FF C0
            // 00 80.
            c[6] = uint8_t(size >> 10 & 3);
            c[7] = uint8_t(size >> 2);
            c[8] = uint8_t((size & 3) << 6);
            c[9] = uint8_t(mult >> 1 & 3);
            c[10] = uint8_t((mult & 1) << 7);
        }
        // Covers the 15 bytes before it, so it has to be filled in last.
        c[15] = uint8_t(crc7(c, 15) << 1 | 1);
    }

    void command(const uint8_t *frame) {
        commands++;
        uint8_t index = frame[0] & 0x3F;
        uint32_t arg = uint32_t(frame[1]) << 24 | uint32_t(frame[2]) << 16 | uint32_t(frame[3]) << 8 | frame[4];
        bool app = app_command;
        // CMD55 applies to the next frame only, even when that frame fails its CRC check.
        app_command = false;
        // The last byte holds the CRC in its upper seven bits and an end bit that must be 1.
        if ((frame[5] >> 1) != crc7(frame, 5) || !(frame[5] & 1)) {
            crc_errors++;
            answer({uint8_t(r1(0x08))});
            return;
        }
        // Any other valid command ends the stream too; its answer queues behind what is left of
        // the current block.
        if (streaming && index != 12) {
            streaming = false;
        }
        switch (index) {
        case 0:
            idle = true;
            ready = false;
            streaming = writing = false;
            answer({r1()});
            return;
        case 8:
            // Echoes the voltage nibble and check pattern, so argument 0x1AA comes back as 00 00
            // 01 AA.
            answer({r1(), 0x00, 0x00, uint8_t(arg >> 8 & 0x0F), uint8_t(arg)});
            return;
        case 55:
            app_command = true;
            answer({r1()});
            return;
        case 41:
            if (!app) {
                answer({r1(0x04)});
                return;
            }
            // The card needs a second look before it is out of idle.
            if (++init_polls >= 2) {
                idle = false;
                ready = true;
            }
            answer({r1()});
            return;
        case 58:
            // The first register byte is 0xC0 for a ready high-capacity card, 0x80 for a ready
            // standard one and 0 before that. The host learns from it whether to send block or
            // byte addresses.
            answer({r1(), uint8_t((ready ? 0x80 : 0) | (ready && high_capacity ? 0x40 : 0)), 0xFF, 0x80, 0x00});
            return;
        }
        if (!ready) {
            answer({r1(0x04)}); // only the start-up commands work while idle
            return;
        }
        switch (index) {
        case 9: {
            uint8_t c[16];
            csd(c);
            // The register travels like a data block: filler, start token, 16 bytes and CRC-16.
            answer({r1(), 0xFF, 0xFE});
            out.insert(out.end(), c, c + 16);
            uint16_t crc = crc16(c, 16);
            out.push_back(uint8_t(crc >> 8));
            out.push_back(uint8_t(crc));
            return;
        }
        case 16:
            // The block length is fixed, so only 512 is accepted.
            answer({r1(arg == BLOCK ? 0 : 0x40)});
            return;
        case 17:
        case 18: {
            int64_t block = block_of(arg);
            if (block < 0) {
                answer({r1(0x40)});
                return;
            }
            answer({r1()});
            // R1 already carried the CRC error, so no data may follow it.
            if (bad_crc) {
                return;
            }
            if (index == 17) {
                queue_block(uint64_t(block));
            } else {
                // Only marks the stream; exchange queues the first block once R1 has gone out.
                streaming = true;
                stream_block = uint64_t(block);
            }
            return;
        }
        case 12:
            streaming = false;
            // Drops the unsent rest of the current block, which would otherwise go out ahead of
            // the answer.
            out.clear();
            out.push_back(0xFF); // the stuff byte
            answer({r1()});
            busy = BUSY_BYTES;
            return;
        case 25: {
            int64_t block = block_of(arg);
            if (block < 0) {
                answer({r1(0x40)});
                return;
            }
            answer({r1()});
            // Data tokens are ignored unless this is set, so a refused command leaves the image
            // untouched.
            writing = !bad_crc;
            write_block = uint64_t(block);
            return;
        }
        default:
            answer({r1(0x04)});
        }
    }

    // Bytes the host sends: command frames, and the data phase of a write.
    void take(uint8_t mosi) {
        // Comes first because data bytes can look like commands or tokens; during a block they are
        // only counted.
        if (receiving > 0) {
            data.push_back(mosi);
            if (--receiving == 0) {
                finish_write_block();
            }
            return;
        }
        // A frame starts with a byte from 0x40 to 0x7F, so 0xFF filler between frames is skipped.
        // Once started, the next five bytes belong to it whatever their value.
        if (frame_length > 0 || ((mosi & 0xC0) == 0x40 && !(writing && (mosi == 0xFC || mosi == 0xFD)))) {
            frame[frame_length++] = mosi;
            if (frame_length == 6) {
                frame_length = 0;
                // Discards unread bytes of an earlier answer. A running stream keeps its queue
                // until the command decides what happens to it.
                if (!streaming) {
                    out.clear();
                }
                command(frame);
            }
            return;
        }
        if (writing && mosi == 0xFC) {
            // The two extra bytes are the block's CRC; they are taken in but not written to the
            // image.
            receiving = BLOCK + 2;
            data.clear();
        } else if (writing && mosi == 0xFD) {
            writing = false;
            out.clear();
            out.push_back(0xFF);
            busy = BUSY_BYTES;
        }
    }

    // Runs on the last CRC byte, so the data response goes out with the host's next byte, followed
    // by the busy zeros. The low five bits carry the status: 0x05 accepted, 0x0D write error.
    void finish_write_block() {
        if (write_block >= blocks) {
            out.push_back(0xED); // write error
            writing = false;
            return;
        }
        if (pwrite(fd, data.data(), BLOCK, off_t(write_block * BLOCK)) != ssize_t(BLOCK)) {
            out.push_back(0xED);
            return;
        }
        // Moves on only after a full write, so a block sent again after a failed one goes to the
        // same place.
        write_block++;
        blocks_written++;
        out.push_back(0xE5); // accepted
        busy = BUSY_BYTES;
    }

    // Owned by the card and closed in its destructor.
    int fd;
    uint64_t blocks;
    bool high_capacity;
    std::deque<uint8_t> out;
    int busy = 0;
    uint8_t frame[6];
    int frame_length = 0;
    bool idle = false, ready = false, app_command = false;
    int init_polls = 0;
    bool streaming = false;
    uint64_t stream_block = 0;
    bool writing = false;
    uint64_t write_block = 0;
    // Bytes still to come of the current block, CRC included; 0 outside a data phase.
    size_t receiving = 0;
    std::vector<uint8_t> data;
    bool absent = false, bad_crc = false, garbage = false;
    // Negative means no limit, while 0 makes the card vanish at once.
    int pull_after = -1;
    uint64_t commands = 0, blocks_read = 0, blocks_written = 0, crc_errors = 0;
};

} // namespace

SimSpiDevice *sim_spi_new_logger(const std::string &reply_hex) {
    return new Logger(reply_hex);
}

SimSpiDevice *sim_spi_new_sdcard(const std::string &image, bool high_capacity, std::string *error) {
    int fd = open(image.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = "cannot open the card image " + image;
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    uint64_t blocks = uint64_t(st.st_size) / BLOCK;
    // 1024 blocks are 512 KiB. These conditions are what csd relies on to work out its size
    // fields.
    bool fits = blocks > 0 && (high_capacity ? blocks % 1024 == 0 : sdsc_multiplier(blocks) >= 0);
    if (!fits) {
        close(fd);
        *error = "card image " + image + (high_capacity ? " must be a multiple of 512 KiB"
                                                        : " has a size a standard card cannot have (use a multiple of 256 KiB up to 1 GiB)");
        return nullptr;
    }
    // The descriptor passes to the card here; the failing paths above close it themselves.
    return new SdCard(fd, blocks, high_capacity);
}
