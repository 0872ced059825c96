// Names: UTF-8 paths in, UTF-16 long names and 8.3 aliases on disk.
#include "ff_internal.h"

namespace ff {

namespace {

// Simple upper-case mapping of the scripts hosts commonly use, as ranges:
// every code point of a range (or every even or odd one, for the alphabets
// that alternate upper and lower case) maps to itself plus delta.
enum class Parity : BYTE { all, even, odd };
// With even or odd parity, a code point of the other parity inside the range is already a capital:
// 0x0101 in an odd row with delta -1 becomes 0x0100, while 0x0102 stays as it is.
struct CaseRange {
    WCHAR first, last;
    Parity parity;
    int16_t delta;
};
// Rows must stay in ascending order and must not overlap, because wtoupper stops at the first row
// that begins above its character. The gap at 0x00F7 leaves out the division sign, which has no
// capital.
constexpr CaseRange upper_case_ranges[] = {
    {0x0061, 0x007A, Parity::all, -32},   {0x00E0, 0x00F6, Parity::all, -32},   {0x00F8, 0x00FE, Parity::all, -32},
    {0x00FF, 0x00FF, Parity::all, 121},   {0x0101, 0x012F, Parity::odd, -1},    {0x0133, 0x0137, Parity::odd, -1},
    {0x013A, 0x0148, Parity::even, -1},   {0x014B, 0x0177, Parity::odd, -1},    {0x017A, 0x017E, Parity::even, -1},
    {0x01CE, 0x01DC, Parity::even, -1},   {0x01DF, 0x01EF, Parity::odd, -1},    {0x01F9, 0x021F, Parity::odd, -1},
    {0x0223, 0x0233, Parity::odd, -1},    {0x03AC, 0x03AC, Parity::all, -38},   {0x03AD, 0x03AF, Parity::all, -37},
    {0x03B1, 0x03C1, Parity::all, -32},   {0x03C2, 0x03C2, Parity::all, -31},   {0x03C3, 0x03CB, Parity::all, -32},
    {0x03CC, 0x03CC, Parity::all, -64},   {0x03CD, 0x03CE, Parity::all, -63},   {0x0430, 0x044F, Parity::all, -32},
    {0x0450, 0x045F, Parity::all, -80},   {0x0461, 0x0481, Parity::odd, -1},    {0x048B, 0x04BF, Parity::odd, -1},
    {0x04C2, 0x04CE, Parity::even, -1},   {0x04D1, 0x052F, Parity::odd, -1},    {0x0561, 0x0586, Parity::all, -48},
    {0x1E01, 0x1E95, Parity::odd, -1},    {0x1EA1, 0x1EFF, Parity::odd, -1},    {0x2170, 0x217F, Parity::all, -16},
    {0x24D0, 0x24E9, Parity::all, -26},   {0xFF41, 0xFF5A, Parity::all, -32},
};

// Code page 437, bytes 0x80 to 0xFF.
constexpr WCHAR cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Where a long-name slot keeps its 13 UTF-16 units.
constexpr BYTE lfn_unit_offsets[LFN_CHARS_PER_SLOT] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool is_high_surrogate(WCHAR c) { return c >= 0xD800 && c < 0xDC00; }
bool is_low_surrogate(WCHAR c) { return c >= 0xDC00 && c < 0xE000; }

// Characters hosts refuse in any name (separators end a name before this).
bool forbidden_in_name(DWORD c) { return c < 0x20 || (c < 0x80 && strchr("\"*:<>?|", (int)c) != nullptr); }
// Characters valid in a long name but not in an 8.3 name.
bool replaced_in_alias(WCHAR c) { return strchr("+,;=[]", (int)c) != nullptr; }

// The 8.3 name of an entry as UTF-16, "NAME.EXT" without padding.
UINT sfn_display(const BYTE *dir, WCHAR *out, bool use_case) {
    // Padding is trimmed from the end of each part, so a space inside a part stays. The caller's
    // array needs 13 units: 8 for the body, the dot, 3 for the extension and the closing 0.
    UINT body = 8, ext = 3;
    while (body > 0 && dir[body - 1] == ' ') body--;
    while (ext > 0 && dir[8 + ext - 1] == ' ') ext--;
    BYTE nt = use_case ? dir[DIR_NTres] : 0;
    // The case flags act on A to Z alone; bytes from 0x80 up go through the code page unchanged in
    // case.
    auto unit = [](BYTE c, bool lower) -> WCHAR {
        if (c >= 0x80) return oem_to_unicode(c);
        return lower && c >= 'A' && c <= 'Z' ? (WCHAR)(c + 0x20) : c;
    };
    UINT n = 0;
    for (UINT i = 0; i < body; i++) {
        // A first byte equal to DDEM would mark the entry as deleted, so a name that really starts
        // with that character is stored with RDDEM and turned back here.
        BYTE c = i == 0 && dir[0] == RDDEM ? DDEM : dir[i];
        out[n++] = unit(c, nt & NT_LOWER_BODY);
    }
    if (ext > 0) {
        out[n++] = '.';
        for (UINT i = 0; i < ext; i++) out[n++] = unit(dir[8 + i], nt & NT_LOWER_EXT);
    }
    out[n] = 0;
    return n;
}

} // namespace

WCHAR wtoupper(WCHAR c) {
    if (c < 0x61) return c;
    for (const CaseRange &r : upper_case_ranges) {
        if (c < r.first) break;
        if (c > r.last) continue;
        // A parity mismatch falls through to returning c unchanged. No later row needs a look,
        // since the ranges do not overlap.
        if (r.parity == Parity::all || (c & 1) == (r.parity == Parity::odd ? 1 : 0)) return (WCHAR)(c + r.delta);
        return c;
    }
    return c;
}

WCHAR oem_to_unicode(BYTE c) { return c < 0x80 ? c : cp437_high[c - 0x80]; }

// Returns 0 when the code page has no such character, which f_setlabel takes as a refusal.
BYTE unicode_to_oem(WCHAR c) {
    if (c < 0x80) return (BYTE)c;
    for (UINT i = 0; i < 128; i++) {
        if (cp437_high[i] == c) return (BYTE)(0x80 + i);
    }
    return 0;
}

// Decodes one character and moves *pp past it; on malformed input *pp stays where it was. Callers
// test for the closing 0 first, as it would otherwise be decoded and stepped over.
DWORD utf8_next(const TCHAR **pp) {
    constexpr DWORD bad = 0xFFFFFFFF;
    const BYTE *p = (const BYTE *)*pp;
    DWORD c = *p++;
    if (c >= 0x80) {
        UINT more;
        DWORD least;
        if ((c & 0xE0) == 0xC0) {
            more = 1, c &= 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, c &= 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, c &= 0x07, least = 0x10000;
        } else {
            return bad;
        }
        while (more--) {
            // The closing 0 is not a continuation byte, so a sequence cut off by the end of the
            // string fails here before anything past the end is read.
            if ((*p & 0xC0) != 0x80) return bad;
            c = c << 6 | (*p++ & 0x3F);
        }
        // Each length has a least value, which refuses overlong forms: C0 AF would decode to 0x2F,
        // a '/' that create_name's byte-wise separator test had not seen. Surrogate values are
        // refused as well.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return bad;
    }
    *pp = (const TCHAR *)p;
    return c;
}

bool utf8_put(TCHAR *buf, UINT size, UINT *pos, DWORD cp) {
    UINT n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    // One byte is kept back for the terminator, which the caller writes at *pos. On false neither
    // buf nor *pos has changed.
    if (*pos + n + 1 > size) return false;
    BYTE *p = (BYTE *)buf + *pos;
    if (n == 1) {
        p[0] = (BYTE)cp;
    } else {
        static constexpr BYTE lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        // Filled from the last byte backwards, six bits at a time: 0x20AC takes n = 3 and gives
        // AC, then 82, and the remaining 2 joins the lead byte as E2.
        for (UINT i = n - 1; i > 0; i--) {
            p[i] = (BYTE)(0x80 | (cp & 0x3F));
            cp >>= 6;
        }
        p[0] = (BYTE)(lead[n] | cp);
    }
    *pos += n;
    return true;
}

// buf must hold at least one byte, because it is set to an empty string when the name does not
// fit. len may be null and is written on success only.
bool lfn_to_utf8(const WCHAR *lfn, TCHAR *buf, UINT size, UINT *len) {
    UINT pos = 0;
    for (UINT i = 0; lfn[i] != 0; i++) {
        DWORD cp = lfn[i];
        if (is_high_surrogate(lfn[i]) && is_low_surrogate(lfn[i + 1])) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Looking at lfn[i
            // + 1] stays in bounds, as the closing 0 follows the last unit at the latest.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lfn[i + 1] - 0xDC00);
            i++;
        } else if (is_high_surrogate(lfn[i]) || is_low_surrogate(lfn[i])) {
            cp = 0xFFFD; // a lone half cannot be written as UTF-8
        }
        if (!utf8_put(buf, size, &pos, cp)) {
            buf[0] = 0;
            return false;
        }
    }
    buf[pos] = 0;
    if (len) *len = pos;
    return true;
}

UINT lfn_length(const WCHAR *lfn) {
    UINT n = 0;
    while (lfn[n] != 0) n++;
    return n;
}

// Takes one segment off the path: the long name goes to the volume's shared lfnbuf, the 8.3 form
// and its flags to dp->fn, and *path moves past the separators. The next call overwrites lfnbuf,
// so a name needed later must be the last one parsed.
FRESULT create_name(FF_DIR *dp, const TCHAR **path) {
    WCHAR *lfn = dp->fs->lfnbuf;
    const TCHAR *p = *path;
    UINT n = 0;
    while (*p != 0 && *p != '/' && *p != '\\') {
        DWORD cp = utf8_next(&p);
        if (cp == 0xFFFFFFFF || forbidden_in_name(cp)) return FR_INVALID_NAME;
        if (cp >= 0x10000) {
            if (n + 2 > FF_MAX_LFN) return FR_INVALID_NAME;
            lfn[n++] = (WCHAR)(0xD800 | ((cp - 0x10000) >> 10));
            // The low ten bits of cp can be used without subtracting 0x10000, which has none of
            // them set. 0x1F600 splits into D83D and DE00.
            lfn[n++] = (WCHAR)(0xDC00 | (cp & 0x3FF));
        } else {
            if (n + 1 > FF_MAX_LFN) return FR_INVALID_NAME;
            lfn[n++] = (WCHAR)cp;
        }
    }
    while (*p == '/' || *p == '\\') p++;
    *path = p;
    // Separators after the segment were skipped already, so "dir/" also counts as the last
    // segment.
    BYTE status = *p == 0 ? NS_LAST : 0;
    BYTE *fn = dp->fn;
    memset(fn, ' ', 11);
    lfn[n] = 0;
    // This has to come before trailing dots are stripped, which would leave nothing of "." and
    // "..".
    if (lfn[0] == '.' && (n == 1 || (n == 2 && lfn[1] == '.'))) {
        fn[0] = fn[n - 1] = '.';
        fn[11] = status | NS_DOT;
        return FR_OK;
    }
    while (n > 0 && (lfn[n - 1] == ' ' || lfn[n - 1] == '.')) n--;
    // Covers an empty segment as well as one made of dots and spaces alone, such as "...".
    if (n == 0) return FR_INVALID_NAME;
    lfn[n] = 0;

    // The alias: leading dots and spaces dropped, the last dot starts the
    // extension, every other dot and space dropped, letters in upper case,
    // anything else that 8.3 names cannot hold replaced by '_'.
    bool lossy = false, lower = false;
    UINT start = 0;
    while (lfn[start] == ' ' || lfn[start] == '.') start++, lossy = true;
    // ext stays at n when there is no dot, an index the loop below does not reach, so everything
    // goes to the body. The search stops at start: ".profile" has no extension and becomes
    // PROFILE, marked lossy.
    UINT ext = n;
    for (UINT k = n; k > start; k--) {
        if (lfn[k - 1] == '.') {
            ext = k - 1;
            break;
        }
    }
    UINT i = 0, limit = 8;
    for (UINT k = start; k < n; k++) {
        WCHAR w = lfn[k];
        if (k == ext) {
            i = 8, limit = 11;
            continue;
        }
        if (w == ' ' || w == '.') {
            lossy = true;
            continue;
        }
        BYTE c;
        if (w >= 0x80) {
            c = '_', lossy = true;
            // A surrogate pair is one character and gets one '_', not two.
            if (is_high_surrogate(w) && is_low_surrogate(lfn[k + 1])) k++;
        } else if (replaced_in_alias(w)) {
            c = '_', lossy = true;
        } else if (w >= 'a' && w <= 'z') {
            c = (BYTE)(w - 0x20), lower = true;
        } else {
            c = (BYTE)w;
        }
        // A full body skips ahead, because the extension may still follow; after a full extension
        // nothing is left to store. "My.Long name.txt" ends as MYLONGNA and TXT.
        if (i >= limit) {
            lossy = true;
            if (limit == 11) break;
            continue;
        }
        fn[i++] = c;
    }
    // "README.TXT" needs no long name, "readme.txt" needs one just to keep its case, and a lossy
    // alias also gets NS_LOSS because different long names can lead to it.
    fn[11] = status | (lossy ? NS_LOSS | NS_LFN : lower ? NS_LFN : 0);
    return FR_OK;
}

// Rotates the sum right by one bit and adds the next byte, modulo 256. It runs over the 11 stored
// bytes with their padding, not over the displayed name.
BYTE sfn_checksum(const BYTE *sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    return sum;
}

bool sfn_matches(const BYTE *dir, const WCHAR *lfn) {
    WCHAR shown[13];
    UINT n = sfn_display(dir, shown, false);
    for (UINT i = 0; i < n; i++) {
        if (lfn[i] == 0 || wtoupper(lfn[i]) != wtoupper(shown[i])) return false;
    }
    // Without this test a longer name that merely begins with the alias would match.
    return lfn[n] == 0;
}

void sfn_to_utf8(const BYTE *dir, TCHAR *buf, UINT size, bool use_case) {
    WCHAR shown[13];
    sfn_display(dir, shown, use_case);
    UINT pos = 0;
    // A name too long for buf is cut at a whole character; size must be at least 1 for the
    // terminator.
    for (UINT i = 0; shown[i] != 0 && utf8_put(buf, size, &pos, shown[i]); i++) {
    }
    buf[pos] = 0;
}

bool lfn_slot_matches(const WCHAR *lfn, const BYTE *slot) {
    UINT ord = slot[LDIR_Ord] & 0x3F;
    // The ordinal comes from disk and sets the index into lfn, so it is checked before use.
    if (ord == 0 || ord > MAX_LFN_SLOTS || ld16(slot + LDIR_FstClusLO) != 0) return false;
    // Ordinals count from 1 and LLEF is masked off: slot 2 starts at unit 13.
    UINT i = (ord - 1) * LFN_CHARS_PER_SLOT;
    for (UINT s = 0; s < LFN_CHARS_PER_SLOT; s++) {
        WCHAR wc = ld16(slot + lfn_unit_offsets[s]);
        if (wc == 0) return (slot[LDIR_Ord] & LLEF) && lfn[i] == 0;
        if (i >= FF_MAX_LFN || lfn[i] == 0 || wtoupper(wc) != wtoupper(lfn[i])) return false;
        i++;
    }
    // A name that fills its last slot exactly, 13 units for example, has no stored 0, so the end
    // of lfn is checked here instead.
    return !(slot[LDIR_Ord] & LLEF) || lfn[i] == 0;
}

// Each slot lands at the place its ordinal gives, so the order of calls does not matter. The slot
// with LLEF closes the string.
bool lfn_slot_gather(WCHAR *lfn, const BYTE *slot) {
    UINT ord = slot[LDIR_Ord] & 0x3F;
    if (ord == 0 || ord > MAX_LFN_SLOTS || ld16(slot + LDIR_FstClusLO) != 0) return false;
    UINT i = (ord - 1) * LFN_CHARS_PER_SLOT;
    for (UINT s = 0; s < LFN_CHARS_PER_SLOT; s++) {
        WCHAR wc = ld16(slot + lfn_unit_offsets[s]);
        if (wc == 0) {
            // Only the slot holding the end may end the name, and not at 0.
            if (!(slot[LDIR_Ord] & LLEF) || i == 0) return false;
            lfn[i] = 0;
            return true;
        }
        if (i >= FF_MAX_LFN) return false;
        lfn[i++] = wc;
    }
    if (slot[LDIR_Ord] & LLEF) lfn[i] = 0;
    return true;
}

void lfn_slot_fill(const WCHAR *lfn, BYTE *slot, BYTE ord, BYTE sum) {
    slot[LDIR_Ord] = ord;
    slot[LDIR_Attr] = AM_LFN;
    slot[LDIR_Type] = 0;
    slot[LDIR_Chksum] = sum;
    st16(slot + LDIR_FstClusLO, 0);
    // ord arrives with LLEF already set for the slot holding the end of the name; the low six bits
    // pick the part to copy.
    UINT i = ((ord & 0x3F) - 1) * LFN_CHARS_PER_SLOT;
    WCHAR wc = 1;
    for (UINT s = 0; s < LFN_CHARS_PER_SLOT; s++) {
        // The name, its terminating 0 if there is room, then 0xFFFF padding.
        if (wc != 0xFFFF) wc = lfn[i++];
        st16(slot + lfn_unit_offsets[s], wc);
        // Once the 0 is stored, lfn is not read further. A 5-unit name fills its slot with 5
        // units, the 0 and seven times 0xFFFF.
        if (wc == 0) wc = 0xFFFF;
    }
}

void sfn_numbered(BYTE *dst, const BYTE *base, const WCHAR *lfn, UINT seq) {
    DWORD number = seq;
    if (seq > 4) {
        // Past the first few numbers, spread the tries with a hash of the
        // long name, so that many similar names do not all probe the same
        // aliases one after the other.
        DWORD h = seq;
        for (UINT i = 0; lfn[i] != 0; i++) h = h * 31 + lfn[i];
        // The result lies between 5 and 999999, clear of the numbers 1 to 4 used directly. With
        // '~' that is at most seven characters, so at least one of the body can remain.
        number = 5 + h % 999995;
    }
    BYTE tail[8];
    UINT t = 8;
    do {
        tail[--t] = (BYTE)('0' + number % 10);
        number /= 10;
    } while (number != 0);
    tail[--t] = '~';
    UINT body = 0;
    while (body < t && base[body] != ' ') body++;
    // The body is shortened to make room for the tail: MYLONGNA with number 1 has t = 6 and
    // becomes MYLONG~1. A body of AB becomes AB~1 and four spaces. dst and base must not overlap.
    memcpy(dst, base, body);
    memcpy(dst + body, tail + t, 8 - t);
    memset(dst + body + 8 - t, ' ', t - body);
    memcpy(dst + 8, base + 8, 3);
}

} // namespace ff
