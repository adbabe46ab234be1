// Build helper of the font bundle: gives an OpenType font (one face, as
// hb-subset writes it) a new family name, so that the style sheets' family
// names resolve to it. The copyright, version and licence records of the
// source stay; the naming records (family, style, full and PostScript names)
// are replaced; every other table is copied unchanged.
//
//   font_rename <source.otf> <target.ttf> "<family>"
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

// One entry of the name table. The text is kept as raw bytes in its platform's encoding:
// big-endian UTF-16 for the Windows records, single bytes for the Macintosh ones added below.
struct NameRecord
{
    quint16 platform, encoding, language, nameId;
    QByteArray text;
};

quint16 u16(const QByteArray& data, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

quint32 u32(const QByteArray& data, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

void put16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8)).append(char(value & 0xff));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, quint16(value >> 16));
    put16(out, quint16(value & 0xffff));
}

// The OpenType table checksum: the sum of big-endian 32-bit words, wrapping at 32 bits. The zero
// padding goes on a copy, so the table keeps its true length. The bytes 00 00 00 01 02 give
// 0x00000001 + 0x02000000 = 0x02000001.
quint32 checksum(const QByteArray& table)
{
    QByteArray padded = table;
    while (padded.size() % 4)
        padded.append('\0');
    quint32 sum = 0;
    for (int i = 0; i < padded.size(); i += 4)
        sum += u32(padded, i);
    return sum;
}

QByteArray utf16be(const QString& text)
{
    // QString already holds UTF-16 units, so only the byte order is settled here; a surrogate pair
    // passes as two units.
    QByteArray out;
    for (const QChar ch : text)
        put16(out, ch.unicode());
    return out;
}

bool isNamingRecord(quint16 nameId)
{
    // 16 and 17 are the typographic family and style. They are dropped without a replacement:
    // programs prefer them to 1 and 2 and would still find the old family there.
    return nameId == 1 || nameId == 2 || nameId == 3 || nameId == 4 || nameId == 6 || nameId == 16 || nameId == 17;
}

// Keeps the English Windows records that are not names (copyright, version,
// licence ...) and writes the new names in English for Windows and Macintosh.
QByteArray renamedNameTable(const QByteArray& old, const QString& family)
{
    QList<NameRecord> records;
    QString style = QStringLiteral("Regular");
    const int count = u16(old, 2);
    const int storage = u16(old, 4);
    for (int i = 0; i < count; ++i) {
        // The records follow a header of 6 bytes and take 12 bytes each, so record 2 starts at 30.
        const int at = 6 + i * 12;
        NameRecord record { u16(old, at), u16(old, at + 2), u16(old, at + 4), u16(old, at + 6), {} };
        // A record's string offset counts from the start of the string storage, not of the table.
        record.text = old.mid(storage + u16(old, at + 10), u16(old, at + 8));
        if (record.platform != 3 || record.encoding != 1 || record.language != 0x409)
            continue;
        // The source's style is read here, before its record is dropped with the other naming
        // records; "Regular" stands when there is none.
        if (record.nameId == 2) {
            QString decoded;
            for (int c = 0; c + 1 < record.text.size(); c += 2)
                decoded.append(QChar(u16(record.text, c)));
            style = decoded;
        }
        if (!isNamingRecord(record.nameId))
            records.append(record);
    }
    // A PostScript name may hold no spaces and at most 63 characters: "My Font" becomes "MyFont".
    QString postScript = family;
    postScript.remove(QLatin1Char(' '));
    const QMap<quint16, QString> names { { 1, family }, { 2, style }, { 3, QStringLiteral("Vantrel: ") + family },
        { 4, family }, { 6, postScript.left(63) } };
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        records.append({ 3, 1, 0x409, it.key(), utf16be(it.value()) });
        records.append({ 1, 0, 0, it.key(), it.value().toLatin1() });
    }
    // The format requires the records in this order, so the Macintosh ones (platform 1) come
    // before the Windows ones (platform 3).
    std::sort(records.begin(), records.end(), [](const NameRecord& a, const NameRecord& b) {
        return std::tie(a.platform, a.encoding, a.language, a.nameId)
            < std::tie(b.platform, b.encoding, b.language, b.nameId);
    });

    QByteArray table;
    put16(table, 0);
    put16(table, quint16(records.size()));
    // Where the strings begin: right after the records, at 126 for 10 of them.
    put16(table, quint16(6 + records.size() * 12));
    QByteArray strings;
    for (const NameRecord& record : records) {
        put16(table, record.platform);
        put16(table, record.encoding);
        put16(table, record.language);
        put16(table, record.nameId);
        put16(table, quint16(record.text.size()));
        // The offset is the storage's length before this record's own text is appended.
        put16(table, quint16(strings.size()));
        strings.append(record.text);
    }
    return table + strings;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: font_rename <source> <target> <family>\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "font_rename: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray font = source.readAll();
    const quint32 version = u32(font, 0);
    if (font.size() < 12 || (version != 0x00010000 && version != 0x4F54544F)) {
        std::fprintf(stderr, "font_rename: %s is not a single OpenType font\n", argv[1]);
        return 1;
    }

    // The map iterates by ascending tag, the order that the table directory must have.
    QMap<quint32, QByteArray> tables;
    const int tableCount = u16(font, 4);
    for (int i = 0; i < tableCount; ++i) {
        const int at = 12 + i * 16;
        // A directory entry is tag, checksum, offset and length, 4 bytes each. The old checksum is
        // not read, as all are computed anew below.
        tables.insert(u32(font, at), font.mid(int(u32(font, at + 8)), int(u32(font, at + 12))));
    }
    const quint32 nameTag = 0x6E616D65;
    const quint32 headTag = 0x68656164;
    if (!tables.contains(nameTag) || !tables.contains(headTag) || tables.value(headTag).size() < 12) {
        std::fprintf(stderr, "font_rename: %s has no name or head table\n", argv[1]);
        return 1;
    }
    tables[nameTag] = renamedNameTable(tables.value(nameTag), QString::fromUtf8(argv[3]));
    QByteArray head = tables.value(headTag);
    // The whole-file checksum adjustment sits at bytes 8 to 11 of head. It must be zero while the
    // checksums are taken and is filled in at the end.
    head.replace(8, 4, QByteArray(4, '\0'));
    tables[headTag] = head;

    // Finds the largest power of two not above the table count, for the directory's binary search
    // fields. 10 tables give entrySelector 3, searchRange 8 * 16 = 128 and a range shift of 160 -
    // 128 = 32.
    int entrySelector = 0;
    while ((2 << entrySelector) <= tables.size())
        ++entrySelector;
    const int searchRange = (1 << entrySelector) * 16;
    QByteArray out;
    put32(out, version);
    put16(out, quint16(tables.size()));
    put16(out, quint16(searchRange));
    put16(out, quint16(entrySelector));
    put16(out, quint16(tables.size() * 16 - searchRange));
    quint32 offset = quint32(12 + tables.size() * 16);
    QByteArray body;
    int headOffset = 0;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        put32(out, it.key());
        put32(out, checksum(it.value()));
        // The body is padded to a multiple of 4 after each table, so every table starts on a
        // 4-byte boundary; the length written next leaves the padding out.
        put32(out, offset + quint32(body.size()));
        put32(out, quint32(it.value().size()));
        if (it.key() == headTag)
            headOffset = int(offset) + body.size();
        body.append(it.value());
        while (body.size() % 4)
            body.append('\0');
    }
    out.append(body);
    QByteArray adjustment;
    // Taken over the finished file with the field still zero; the subtraction wraps. Once the
    // result is in place, the whole file sums to 0xB1B0AFBA. Nothing may change in the output
    // after this.
    put32(adjustment, 0xB1B0AFBA - checksum(out));
    out.replace(headOffset + 8, 4, adjustment);

    QFile target(QString::fromLocal8Bit(argv[2]));
    // A write that stores fewer bytes than given counts as a failure too.
    if (!target.open(QIODevice::WriteOnly) || target.write(out) != out.size()) {
        std::fprintf(stderr, "font_rename: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
