// Stamps the intro's SAUCE record onto the end of a file, as the BBS scene's
// file lists expect of a release:
//   stamp_sauce FILE
// appends the end-of-file byte 1Ah and a 128-byte SAUCE 00 record. A file
// that already ends with a SAUCE record (an earlier stamp) has it and the 1Ah
// before it replaced,
// so the file never carries two. The date is fixed here, which keeps the
// build reproducible.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view Title = "Tarnwickgallopade BBS Intro";
constexpr std::string_view Author = "Wren";
constexpr std::string_view Group = "Copperfern";
constexpr std::string_view Date = "20250301";  // CCYYMMDD

constexpr std::size_t RecordSize = 128;
constexpr std::string_view RecordId = "SAUCE00";
constexpr char EndOfFile = 0x1A;
constexpr std::uint8_t DataTypeExecutable = 8;

using Record = std::array<char, RecordSize>;

// Lays out `text` at `offset`, padded with spaces to `width`.
void PutText(Record& record, std::size_t offset, std::size_t width, std::string_view text) {
    if (text.size() > width) {
        throw std::logic_error("SAUCE field too long: " + std::string(text));
    }
    std::fill_n(record.begin() + static_cast<std::ptrdiff_t>(offset), width, ' ');
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutLittleEndian32(Record& record, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// SAUCE 00: ID, version, title, author, group, date, file size, data type;
// file type, TInfo1..4, comment count, flags and TInfoS stay zero.
Record MakeRecord(std::uint32_t fileSize) {
    Record record{};
    PutText(record, 0, 5, "SAUCE");
    PutText(record, 5, 2, "00");
    PutText(record, 7, 35, Title);
    PutText(record, 42, 20, Author);
    PutText(record, 62, 20, Group);
    PutText(record, 82, 8, Date);
    PutLittleEndian32(record, 90, fileSize);
    record[94] = static_cast<char>(DataTypeExecutable);
    return record;
}

std::string ReadTail(const std::filesystem::path& path, std::uintmax_t size, std::uintmax_t length) {
    std::ifstream in(path, std::ios::binary);
    std::string tail(length, '\0');
    in.seekg(static_cast<std::streamoff>(size - length));
    if (!in.read(tail.data(), static_cast<std::streamsize>(length))) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return tail;
}

// The size of the file without an earlier record and the end-of-file byte
// before it; the whole size when there is no record.
std::uintmax_t SizeBeforeRecord(const std::filesystem::path& path) {
    const std::uintmax_t size = std::filesystem::file_size(path);
    if (size < RecordSize + 1) {
        return size;
    }
    const std::string tail = ReadTail(path, size, RecordSize + 1);
    if (tail.compare(1, RecordId.size(), RecordId) != 0) {
        return size;
    }
    return tail[0] == EndOfFile ? size - RecordSize - 1 : size - RecordSize;
}

void Stamp(const std::filesystem::path& path) {
    const std::uintmax_t dataSize = SizeBeforeRecord(path);
    if (dataSize > UINT32_MAX) {
        throw std::runtime_error(path.string() + " is too large for a SAUCE record");
    }
    // Cut in place and append, so the file keeps its permissions.
    std::filesystem::resize_file(path, dataSize);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const Record record = MakeRecord(static_cast<std::uint32_t>(dataSize));
    out.put(EndOfFile);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: stamp_sauce FILE\n", stderr);
        return 2;
    }
    try {
        Stamp(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stamp_sauce: %s\n", error.what());
        return 1;
    }
    return 0;
}
