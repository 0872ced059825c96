// An 8-bit RGB PNG writer over zlib: one IDAT chunk of unfiltered rows.
#include <sim/display.h>

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Big-endian, as PNG stores its integers: 640 (0x280) goes out as 00 00 02 80.
void put32(std::vector<uint8_t> *out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(uint8_t(v >> shift));
    }
}

// The length counts the data alone, so IEND with no data has length 0 yet still carries a type and
// a CRC.
void chunk(std::vector<uint8_t> *out, const char *type, const std::vector<uint8_t> &data) {
    put32(out, uint32_t(data.size()));
    // Marks where the type begins, after the length: the CRC covers type and data but not the
    // length.
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    uLong crc = crc32(0, out->data() + start, uInt(out->size() - start));
    put32(out, uint32_t(crc));
}

} // namespace

bool sim_png_write(const std::string &path, const SimPicture &picture, std::string *error) {
    size_t row = size_t(picture.width) * 3;
    // The exact size match keeps the row copies below inside rgb: a 2 x 2 picture needs 12 bytes.
    // A negative width makes row meaningless, but the sign tests come first and stop there.
    if (picture.width <= 0 || picture.height <= 0 || picture.rgb.size() != row * size_t(picture.height)) {
        *error = "the picture is empty";
        return false;
    }
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * size_t(picture.height));
    for (int y = 0; y < picture.height; y++) {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), picture.rgb.begin() + long(row * size_t(y)), picture.rgb.begin() + long(row * size_t(y + 1)));
    }
    // In the call below packed_size goes in as the capacity and comes back as the length used, so
    // the buffer starts at zlib's worst case and is trimmed afterwards.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 6) != Z_OK) {
        *error = "zlib could not compress the picture";
        return false;
    }
    packed.resize(packed_size);

    std::vector<uint8_t> header;
    put32(&header, uint32_t(picture.width));
    put32(&header, uint32_t(picture.height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter choice, no interlace
    static const uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    chunk(&file, "IHDR", header);
    chunk(&file, "IDAT", packed);
    chunk(&file, "IEND", {});

    // Written beside the target and renamed, so a reader never sees half a file.
    std::string temporary = path + ".part";
    FILE *f = fopen(temporary.c_str(), "wb");
    bool ok = f && fwrite(file.data(), 1, file.size(), f) == file.size();
    // Closes the file even after a short write. Buffered bytes can still fail to reach the disk
    // here, so a failed close counts as a failed write.
    ok = f && fclose(f) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + strerror(errno);
        remove(temporary.c_str());
        return false;
    }
    return true;
}
