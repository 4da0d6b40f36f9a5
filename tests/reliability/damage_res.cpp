// damage_res.cpp - write a copy of a .res image with one thing damaged: the
// resources of the ZantBug variants that show how the program lives with a
// damaged bitmap or a damaged resource file.
//
//     damage_res IN.res OUT.res DAMAGE
//
// Most damages change the DIB of one card, 101 or 102, and write the file
// again with sound framing around it; the res-* damages break the framing
// itself. The .res is read here with its own few lines, not with the layer's
// reader, whose refusals are what the variants test.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Get32(const Bytes &b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; }

void Put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void Put16(Bytes &b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// One entry of the file: its header bytes as they were, and its data.
struct Entry {
    Bytes header;
    Bytes data;
    // Ordinal type and name, or 0 when either is a string.
    uint16_t Ordinal(size_t at) const
    {
        return header[at] == 0xFF && header[at + 1] == 0xFF ? uint16_t(header[at + 2] | header[at + 3] << 8) : 0;
    }
    bool IsBitmap(uint16_t id) const { return Ordinal(8) == 2 && Ordinal(12) == id; }
};

bool Split(const Bytes &file, std::vector<Entry> *out)
{
    size_t pos = 0;
    while (pos + 8 <= file.size()) {
        uint32_t dataSize = Get32(file, pos), headerSize = Get32(file, pos + 4);
        if (headerSize < 32 || pos + headerSize + dataSize > file.size())
            return false;
        Entry e;
        e.header.assign(file.begin() + long(pos), file.begin() + long(pos + headerSize));
        e.data.assign(file.begin() + long(pos + headerSize), file.begin() + long(pos + headerSize + dataSize));
        out->push_back(e);
        pos += headerSize + ((dataSize + 3) & ~3u);
    }
    return pos >= file.size();
}

Bytes Join(const std::vector<Entry> &entries)
{
    Bytes file;
    for (Entry e : entries) {
        Put32(e.header, 0, uint32_t(e.data.size()));
        file.insert(file.end(), e.header.begin(), e.header.end());
        file.insert(file.end(), e.data.begin(), e.data.end());
        file.resize((file.size() + 3) & ~size_t(3), 0);
    }
    return file;
}

// BITMAPINFOHEADER field offsets.
constexpr size_t kSize = 0, kWidth = 4, kHeight = 8, kCompression = 16, kSizeImage = 20, kClrUsed = 32;

struct Damage {
    const char *name;
    uint16_t card;  // the bitmap whose DIB changes; 0 for the framing
    std::function<void(Bytes &)> apply;  // to the DIB, or to the whole file
};

const Damage kDamages[] = {
    {"empty-101", 101, [](Bytes &d) { d.clear(); }},
    {"truncated-101", 101, [](Bytes &d) { d.resize(600); }},
    {"table-cut-102", 102, [](Bytes &d) { d.resize(44); }},
    {"bisize-core-102", 102, [](Bytes &d) { Put32(d, kSize, 12); }},
    {"bisize-v5-101", 101, [](Bytes &d) { Put32(d, kSize, 124); }},
    {"width-zero-101", 101, [](Bytes &d) { Put32(d, kWidth, 0); }},
    {"width-negative-102", 102, [](Bytes &d) { Put32(d, kWidth, uint32_t(-71)); }},
    {"height-zero-102", 102, [](Bytes &d) { Put32(d, kHeight, 0); }},
    {"height-huge-101", 101, [](Bytes &d) { Put32(d, kHeight, 0x7FFFFFFF); }},
    {"height-most-negative-102", 102, [](Bytes &d) { Put32(d, kHeight, 0x80000000u); }},
    // 65536 x 65536 is 0 in 32 bits; 16384 x 16384 fits each side's limit.
    {"pixels-wrap-32-bits-101", 101, [](Bytes &d) { Put32(d, kWidth, 65536); Put32(d, kHeight, 65536); }},
    {"pixels-too-many-102", 102, [](Bytes &d) { Put32(d, kWidth, 16384); Put32(d, kHeight, 16384); }},
    {"colours-more-than-bits-101", 101, [](Bytes &d) { Put32(d, kClrUsed, 3); }},
    {"colours-past-the-data-102", 102, [](Bytes &d) { Put16(d, 14, 24); Put32(d, kClrUsed, 0x40000000); }},
    {"size-image-short-101", 101, [](Bytes &d) { Put32(d, kSizeImage, 1151); }},
    {"compression-unknown-102", 102, [](Bytes &d) { Put32(d, kCompression, 0x7F); }},
    {"compression-rle8-101", 101, [](Bytes &d) { Put32(d, kCompression, 1); }},
    // The framing: card 102's data said to run 64 KiB past the end; and a
    // file without the empty entry that marks a 32-bit .res.
    {"res-entry-overruns", 0, [](Bytes &f) {
         size_t pos = 0;
         for (int i = 0; i < 2; i++)
             pos += Get32(f, pos + 4) + ((Get32(f, pos) + 3) & ~3u);
         Put32(f, pos, Get32(f, pos) + 0x10000);
     }},
    {"res-no-marker", 0, [](Bytes &f) { f.erase(f.begin(), f.begin() + long(Get32(f, 4))); }},
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: damage_res IN.res OUT.res DAMAGE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Entry> entries;
    if (file.empty() || !Split(file, &entries)) {
        std::fprintf(stderr, "damage_res: %s is not a .res image\n", argv[1]);
        return 1;
    }
    const Damage *damage = nullptr;
    for (const Damage &d : kDamages)
        if (std::strcmp(d.name, argv[3]) == 0)
            damage = &d;
    if (damage == nullptr) {
        std::fprintf(stderr, "damage_res: no damage called %s\n", argv[3]);
        return 2;
    }
    if (damage->card == 0) {
        damage->apply(file);
    } else {
        bool found = false;
        for (Entry &e : entries)
            if (e.IsBitmap(damage->card)) {
                damage->apply(e.data);
                found = true;
            }
        if (!found) {
            std::fprintf(stderr, "damage_res: %s holds no bitmap %u\n", argv[1], unsigned(damage->card));
            return 1;
        }
        file = Join(entries);
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    return out ? 0 : 1;
}
