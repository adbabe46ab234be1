/*
 * Assembles 7z and zip archives field by field in memory, so that large counts and sizes cost
 * little time. Repetition does the work: a MiB of zeros is compressed once and its bytes copied,
 * and its CRC is combined instead of being computed over all the data. The 7z path compresses only
 * a header, as its files have no data, and wraps it in a second header that says how to unpack it.
 * The zip path writes local entries and directory records side by side, then joins them.
 */
#include "hostile_archives.h"

#include <QtEndian>

#include <zlib.h>

namespace HostileArchives {

namespace {

// Appends the low byte first on any host, as both formats store fixed-width integers: 0x1234
// becomes 34 12.
void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put64(QByteArray& out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

// A 7z NUMBER: the first byte's leading ones count the bytes that follow.
QByteArray number7z(quint64 value)
{
    QByteArray out;
    for (int extra = 0; extra < 8; ++extra) {
        // With extra bytes following, 7 * (extra + 1) bits fit. 300 is not below 128 but is below
        // 16384, so extra is 1 and the result is 0x81 0x2C: the marker bit with the high part,
        // then the low byte.
        if (value < (quint64(1) << (7 * (extra + 1)))) {
            out.append(char(((0xFF << (8 - extra)) & 0xFF) | (value >> (8 * extra))));
            for (int i = 0; i < extra; ++i)
                out.append(char((value >> (8 * i)) & 0xFF));
            return out;
        }
    }
    // Values of 57 bits or more leave no room in the first byte, so all eight bytes follow it.
    out.append(char(0xFF));
    put64(out, value);
    return out;
}

// Bits fill each byte from the top and the unused ones at the end stay 0: a count of 10 gives 0xFF
// 0xC0.
QByteArray allBits(int count)
{
    QByteArray bits((count + 7) / 8, '\0');
    for (int i = 0; i < count; ++i)
        bits[i / 8] = char(quint8(bits[i / 8]) | (0x80 >> (i % 8)));
    return bits;
}

// Raw Deflate, fed piece by piece.
class Deflater
{
public:
    // Negative window bits make zlib leave out its own header and checksum, since the archives
    // carry a CRC themselves.
    explicit Deflater(int level) { deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&stream); }

    // May return nothing for a small piece, because zlib holds data back until it has enough or is
    // flushed. The last call must pass Z_FINISH, or the stream has no end.
    QByteArray add(const QByteArray& data, int flush = Z_NO_FLUSH)
    {
        QByteArray out;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        stream.avail_in = uInt(data.size());
        char buffer[1 << 16];
        // A completely filled buffer may mean that more output waits, so deflate is called again
        // until it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        return out;
    }

private:
    z_stream stream {};
};

// The CRC of n MiB of zeros, by doubling.
quint32 zerosCrc(qint64 mebibytes)
{
    if (mebibytes == 0)
        return 0;
    const QByteArray mib(1 << 20, '\0');
    uLong one = crc32(0, reinterpret_cast<const Bytef*>(mib.constData()), uInt(mib.size()));
    uLong crc = 0;
    qint64 length = 0;
    // one is the CRC of block bytes of zeros and both double each round, while each set bit of n
    // joins its block to the result. For 5 MiB, the first round takes 1 MiB, the second nothing
    // and the third 4 MiB.
    for (qint64 n = mebibytes, block = 1 << 20; n > 0; n >>= 1, one = crc32_combine(one, one, block), block *= 2) {
        if (n & 1) {
            crc = length == 0 ? one : crc32_combine(crc, one, block);
            length += block;
        }
    }
    return quint32(crc);
}

// n MiB of zeros as one Deflate stream: a fully flushed MiB repeats itself.
QByteArray deflatedZeros(qint64 mebibytes)
{
    Deflater deflater(9);
    const QByteArray mib(1 << 20, '\0');
    // The full flush ends on a byte boundary and forgets earlier data, so the block refers to
    // nothing before itself and its copies can be joined.
    const QByteArray block = deflater.add(mib, Z_FULL_FLUSH);
    QByteArray out;
    out.reserve(int(block.size() * mebibytes + 16));
    for (qint64 i = 0; i < mebibytes; ++i)
        out += block;
    return out + deflater.add(QByteArray(), Z_FINISH);
}

} // namespace

// The header is compressed name by name while crc and size run along over the plain bytes, because
// the encoded header must state both. In the result the 32-byte start comes first, then packed,
// then encoded.
QByteArray emptyFiles7z(int count, const QString& folder)
{
    QByteArray header;
    header += "\x01\x05"; // header, files
    header += number7z(count);
    const QByteArray bits = allBits(count);
    header += '\x0E' + number7z(bits.size()) + bits; // every file has no stream
    header += '\x0F' + number7z(bits.size()) + bits; // and is an empty file, no folder
    QList<QByteArray> names;
    // Starts at 1 for the zero byte that precedes the names, which the property's size includes.
    qint64 namesSize = 1;
    for (int i = 0; i < count; ++i) {
        const QString name = folder + QStringLiteral("/f%1").arg(i, 6, 10, QLatin1Char('0'));
        names << QByteArray(reinterpret_cast<const char*>(name.utf16()), name.size() * 2) + QByteArray(2, '\0');
        namesSize += names.last().size();
    }
    header += '\x11' + number7z(namesSize) + QByteArray(1, '\0');

    Deflater deflater(1);
    QByteArray packed = deflater.add(header);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(header.constData()), uInt(header.size()));
    qint64 size = header.size();
    for (const QByteArray& name : names) {
        packed += deflater.add(name);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(name.constData()), uInt(name.size()));
        size += name.size();
    }
    const QByteArray end(2, '\0'); // end of files, end of header
    packed += deflater.add(end, Z_FINISH);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(end.constData()), 2);
    size += 2;

    // The header above, packed at the start, named by an encoded header.
    QByteArray encoded("\x17\x06", 2);
    // Position 0 counts from the end of the 32-byte start, exactly where packed stands. This size
    // is the compressed one; the one given after the coder is the inflated one.
    encoded += number7z(0) + number7z(1) + '\x09' + number7z(packed.size()) + QByteArray(1, '\0');
    encoded += QByteArray("\x07\x0B", 2) + number7z(1) + QByteArray(1, '\0') + number7z(1);
    encoded += QByteArray("\x03\x04\x01\x08", 4); // one coder: Deflate
    encoded += '\x0C' + number7z(size) + QByteArray("\x0A\x01", 2);
    put32(encoded, quint32(crc));
    encoded += QByteArray(2, '\0');

    QByteArray start;
    // The encoded header's offset equals packed.size(), as it too is counted from the end of the
    // start.
    put64(start, quint64(packed.size()));
    put64(start, quint64(encoded.size()));
    put32(start, quint32(crc32(0, reinterpret_cast<const Bytef*>(encoded.constData()), uInt(encoded.size()))));
    // The explicit length keeps the zero byte, at which a plain C string would end.
    QByteArray archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    put32(archive, quint32(crc32(0, reinterpret_cast<const Bytef*>(start.constData()), uInt(start.size()))));
    return archive + start + packed + encoded;
}

QByteArray zipOf(const QList<ZipEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const QByteArray data = entry.mebibytes > 0 ? deflatedZeros(entry.mebibytes) : QByteArray();
        const quint16 method = entry.mebibytes > 0 ? 8 : 0;
        // Flag value 8 tells the reader that CRC and sizes come after the data; method 8 above is
        // Deflate and has nothing to do with it.
        const quint16 flags = entry.descriptor ? 8 : 0;
        const quint32 crc = zerosCrc(entry.mebibytes);
        // Taken before the local header is written, since the directory record must point at that
        // header's first byte.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        put32(out, 0); // time and date
        put32(out, entry.descriptor ? 0 : crc);
        put32(out, entry.descriptor ? 0 : quint32(data.size()));
        // The listed size is the caller's and is not compared with mebibytes, so an entry that
        // inflates to 1024 MiB can list a single byte. The compressed size and the CRC are the
        // real ones.
        put32(out, entry.descriptor ? 0 : entry.listedSize);
        put16(out, quint16(name.size()));
        put16(out, 0);
        out += name + data;
        if (entry.descriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            put32(out, quint32(data.size()));
            put32(out, entry.listedSize);
        }
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put32(central, 0);
        put32(central, crc);
        put32(central, quint32(data.size()));
        put32(central, entry.listedSize);
        put16(central, quint16(name.size()));
        put32(central, 0); // extra and comment lengths
        put32(central, 0); // disk, internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += name;
    }
    const quint32 directory = quint32(out.size());
    out += central;
    // A count of 65,535 in the end record is itself the sign to look for the Zip64 record, so
    // exactly that many entries need one too, while 65,534 do not.
    if (entries.size() >= 0xFFFF) {
        // More entries than the end record counts: a Zip64 end record and
        // its locator say how many.
        const quint64 record = quint64(out.size());
        put32(out, 0x06064b50);
        // The length of what follows this field: two versions (4), two disk numbers (8) and four
        // 64-bit values (32).
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, quint64(entries.size()));
        put64(out, quint64(entries.size()));
        put64(out, quint64(central.size()));
        put64(out, directory);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, record);
        put32(out, 1);
    }
    // 70,000 entries are written as 65,535 here, and the Zip64 record holds the real count.
    const quint16 count = quint16(qMin(entries.size(), 0xFFFF));
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, quint32(central.size()));
    put32(out, directory);
    put16(out, 0);
    return out;
}

QList<ZipEntry> emptyEntries(int count)
{
    QList<ZipEntry> entries;
    entries.reserve(count);
    // Zero MiB makes zipOf store the entry without data. Numbers are padded to six digits, so
    // entry 42 is "e000042".
    for (int i = 0; i < count; ++i)
        entries << ZipEntry { QStringLiteral("e%1").arg(i, 6, 10, QLatin1Char('0')), 0, 0, false };
    return entries;
}

} // namespace HostileArchives
