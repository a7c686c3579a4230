// SPDX-License-Identifier: MIT
#include <kestrix/ctransform.h>

#include <QPointer>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace {

// randomBytes adds the length to this base to get its seed, and hexTextRoundTrip_data prints the
// same sum in its row names.
const quint32 RandomSeed = 0x4B455354;

// Reproducible per row: a failing row can be rerun on its own.
QByteArray randomBytes(int length)
{
    // Seeding by length rather than sharing one generator keeps the data for a length independent
    // of which other rows ran before it.
    QRandomGenerator generator(RandomSeed + static_cast<quint32>(length));
    QByteArray bytes(length, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// The pointer borrows the array's own buffer, so the array must outlive it and stay unmodified
// while it is in use.
const quint8 *asBytes(const QByteArray &data)
{
    return reinterpret_cast<const quint8 *>(data.constData());
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without that ending then runs once per row, fetching the columns by name.
// The pairing is by name alone, so renaming one half without the other leaves the test without its
// rows. The table-driven tests build a fresh CTransform for each row, so no state carries over
// between rows.
class TestCTransform : public QObject
{
    Q_OBJECT

private slots:
    void isAPlainQObject();

    void hexStringToByteArray_data();
    void hexStringToByteArray();
    void byteArrayToHexString_data();
    void byteArrayToHexString();
    void hexTextRoundTrip_data();
    void hexTextRoundTrip();

    void textToInt_data();
    void textToInt();
    void hexStringToBinString_data();
    void hexStringToBinString();
    void intToBinString_data();
    void intToBinString();

    void byteSum_data();
    void byteSum();
    void byteSumOfNullIsZero();

    void toCharReturnsEveryValueUnchanged();
    void hexCharToValue_data();
    void hexCharToValue();

    void oneObjectServesManyThreads();
};

void TestCTransform::isAPlainQObject()
{
    auto *parent = new QObject;
    // A QPointer turns null when its object is destroyed, which lets the last check see that
    // deleting the parent deleted the child too.
    QPointer<CTransform> transform = new CTransform(parent);
    QCOMPARE(transform->parent(), parent);
    // This holds only while CTransform has no meta-object of its own: adding Q_OBJECT to it would
    // make this comparison fail.
    QCOMPARE(transform->metaObject(), &QObject::staticMetaObject);
    delete parent;
    QVERIFY(transform.isNull());
}

void TestCTransform::hexStringToByteArray_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("spaces only") << QStringLiteral("   ") << QByteArray();
    QTest::newRow("spaced, mixed case") << QStringLiteral("0a 1B ff") << QByteArray("\x0A\x1B\xFF");
    QTest::newRow("no spaces") << QStringLiteral("0A1BFF") << QByteArray("\x0A\x1B\xFF");
    QTest::newRow("spaces around") << QStringLiteral("   0A 1B FF  ") << QByteArray("\x0A\x1B\xFF");
    QTest::newRow("many spaces between") << QStringLiteral("0A    1B") << QByteArray("\x0A\x1B");
    // 22 digits make 11 bytes, with the letters A to F covered in both cases.
    QTest::newRow("every digit") << QStringLiteral("0123456789abcdefABCDEF")
                                 << QByteArray("\x01\x23\x45\x67\x89\xAB\xCD\xEF\xAB\xCD\xEF");

    // Digits are consumed in pairs: AB makes a byte, and the C left without a partner adds
    // nothing, not even 0x0C or 0xC0.
    QTest::newRow("odd count drops the last digit") << QStringLiteral("ABC") << QByteArray("\xAB");
    QTest::newRow("lone digit") << QStringLiteral("A") << QByteArray();
    QTest::newRow("lone digit after a space") << QStringLiteral("0A 1") << QByteArray("\x0A");

    // Spaces are skipped between pairs, not within one. Here the first pair is 'A' and a space,
    // which is not valid hex, so the result is empty rather than 0xAB.
    QTest::newRow("space inside a pair") << QStringLiteral("A B") << QByteArray();
    // A bad pair ends the conversion instead of being skipped: 0A is kept, and the valid 1B after
    // ZZ is not reached.
    QTest::newRow("stops at a bad pair") << QStringLiteral("0A ZZ 1B") << QByteArray("\x0A");
    // The good digit of a bad pair is lost with it: 1G yields no byte, and 2B is not reached.
    QTest::newRow("bad second digit") << QStringLiteral("0A1G2B") << QByteArray("\x0A");
    // The space is the only separator accepted among those tried; this row and the next three
    // expect other characters to end the conversion like a bad digit.
    QTest::newRow("tab") << QStringLiteral("0A\t1B") << QByteArray("\x0A");
    QTest::newRow("line break") << QStringLiteral("0A\n1B") << QByteArray("\x0A");
    QTest::newRow("comma") << QStringLiteral("0A,1B") << QByteArray("\x0A");
    QTest::newRow("0x prefix") << QStringLiteral("0x0A") << QByteArray();
    QTest::newRow("NUL") << (QStringLiteral("0A") + QChar(0) + QStringLiteral("1B")) << QByteArray("\x0A");

    // Latin-1 bytes whose low seven bits are a digit: only a signed reading
    // keeps them out.
    QTest::newRow("0xB1 after a pair") << QStringLiteral("0A\u00B11") << QByteArray("\x0A");
    // With its top bit cleared 0xC1 is 0x41, the letter A, so a parser that masked the bit would
    // return 0xAA here.
    QTest::newRow("0xC1 as low digit") << QStringLiteral("A\u00C1") << QByteArray();
    // Outside Latin-1, with a digit as the low byte of the code point.
    QTest::newRow("U+0131 as low digit") << QStringLiteral("1\u0131") << QByteArray();
    // Cut to its low byte, U+0141 is 0x41, the letter A, and the text would come out as 0xAA. In
    // the row above, U+0131 would be cut to the digit 1 and give 0x11.
    QTest::newRow("U+0141 as high digit") << QStringLiteral("\u0141A") << QByteArray();
}

void TestCTransform::hexStringToByteArray()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    CTransform transform;
    QCOMPARE(transform.hexStringToByteArray(text), expected);
}

void TestCTransform::byteArrayToHexString_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << QString();
    // Built from a count and a character because a QByteArray made from the literal "\0" would
    // stop at the terminator and be empty.
    QTest::newRow("zero byte") << QByteArray(1, '\0') << QStringLiteral("00");
    QTest::newRow("three bytes") << QByteArray("\x0A\x1B\xFF") << QStringLiteral("0A 1B FF");
    // 0x80 and 0xAB are negative as signed chars; two digits are expected for each, with no sign
    // extension. The lower-case escape in the source has no bearing on the upper-case output.
    QTest::newRow("high bytes") << QByteArray("\x80\x7F\xab") << QStringLiteral("80 7F AB");
}

void TestCTransform::byteArrayToHexString()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    CTransform transform;
    QCOMPARE(transform.byteArrayToHexString(data), expected);
}

void TestCTransform::hexTextRoundTrip_data()
{
    QTest::addColumn<QByteArray>("data");

    const int longLengths[] = {255, 256, 257, 1000, 4096, 65537};
    // The printed seed equals the one randomBytes computes for this length, so the row name alone
    // is enough to rebuild the data.
    for (int length = 0; length <= 64; ++length)
        QTest::addRow("length %d, seed 0x%x", length, RandomSeed + length) << randomBytes(length);
    for (int length : longLengths)
        QTest::addRow("length %d, seed 0x%x", length, RandomSeed + length) << randomBytes(length);
}

void TestCTransform::hexTextRoundTrip()
{
    QFETCH(QByteArray, data);
    CTransform transform;
    const QString text = transform.byteArrayToHexString(data);
    // Each byte takes two digits and each gap between bytes one space, so n bytes give 2n + (n -
    // 1) characters: 4 bytes give 11. Zero bytes would give -1, hence the separate case.
    QCOMPARE(text.size(), data.isEmpty() ? 0 : 3 * data.size() - 1);
    QCOMPARE(text, text.toUpper());
    QCOMPARE(transform.hexStringToByteArray(text), data);
    QCOMPARE(transform.hexStringToByteArray(text.toLower()), data);
}

void TestCTransform::textToInt_data()
{
    // The base selects the routine under test in textToInt, so one table holds all three to the
    // same rules for range and bad input.
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("hex lower") << 16 << QStringLiteral("ff") << 255;
    QTest::newRow("hex upper") << 16 << QStringLiteral("FF") << 255;
    QTest::newRow("hex largest") << 16 << QStringLiteral("7FFFFFFF") << INT_MAX;
    // The minus sign is part of the text. Without it, 80000000 would be 2147483648, one more than
    // an int can hold.
    QTest::newRow("hex smallest") << 16 << QStringLiteral("-80000000") << INT_MIN;
    // The bits are not reinterpreted as -1: the value 4294967295 does not fit an int, so the
    // result is 0. A caller cannot tell this 0 from a parsed zero.
    QTest::newRow("hex out of range") << 16 << QStringLiteral("FFFFFFFF") << 0;
    QTest::newRow("hex not a number") << 16 << QStringLiteral("xyz") << 0;
    QTest::newRow("hex empty") << 16 << QString() << 0;

    QTest::newRow("dec") << 10 << QStringLiteral("123") << 123;
    QTest::newRow("dec negative") << 10 << QStringLiteral("-45") << -45;
    QTest::newRow("dec largest") << 10 << QStringLiteral("2147483647") << INT_MAX;
    QTest::newRow("dec out of range") << 10 << QStringLiteral("2147483648") << 0;
    // The whole text has to be a number; the valid start, 12, is not returned.
    QTest::newRow("dec hex digit") << 10 << QStringLiteral("12a") << 0;
    QTest::newRow("dec fraction") << 10 << QStringLiteral("1.5") << 0;

    QTest::newRow("bin") << 2 << QStringLiteral("101") << 5;
    QTest::newRow("bin bad digit") << 2 << QStringLiteral("102") << 0;
    // 31 ones are 2^31 - 1, the largest int. One more digit, in the next row, overflows and gives
    // 0.
    QTest::newRow("bin largest") << 2 << QString(31, QLatin1Char('1')) << INT_MAX;
    QTest::newRow("bin out of range") << 2 << QString(32, QLatin1Char('1')) << 0;
}

void TestCTransform::textToInt()
{
    QFETCH(int, base);
    QFETCH(QString, text);
    QFETCH(int, expected);
    CTransform transform;
    switch (base) {
    case 16:
        QCOMPARE(transform.hexStringToInt(text), expected);
        break;
    case 10:
        QCOMPARE(transform.decStringToInt(text), expected);
        break;
    case 2:
        QCOMPARE(transform.binStringToInt(text), expected);
        break;
    default:
        // Makes a row with an unhandled base fail instead of passing without a check.
        QFAIL("no routine for this base");
    }
}

void TestCTransform::hexStringToBinString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("A5") << QStringLiteral("A5") << QStringLiteral("10100101");
    QTest::newRow("one") << QStringLiteral("1") << QStringLiteral("00000001");
    // 0x1FF is nine one bits; the ninth is cut off and eight remain. intToBinString8 differs here,
    // keeping digits beyond its width.
    QTest::newRow("only the low byte") << QStringLiteral("1FF") << QStringLiteral("11111111");
    QTest::newRow("negative gives its low byte") << QStringLiteral("-1") << QStringLiteral("11111111");
    // Text that cannot be converted counts as 0, which is then padded to eight digits, so the
    // result is not an empty string.
    QTest::newRow("not a number") << QStringLiteral("xyz") << QStringLiteral("00000000");
    QTest::newRow("out of range") << QStringLiteral("FFFFFFFF") << QStringLiteral("00000000");
    QTest::newRow("empty") << QString() << QStringLiteral("00000000");
}

void TestCTransform::hexStringToBinString()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CTransform transform;
    QCOMPARE(transform.hexStringToBinString(text), expected);
}

void TestCTransform::intToBinString_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("8: 5") << 8 << 5 << QStringLiteral("00000101");
    QTest::newRow("8: 0") << 8 << 0 << QStringLiteral("00000000");
    QTest::newRow("8: 255") << 8 << 255 << QStringLiteral("11111111");
    // The width is a minimum, reached by padding with zeros: 300 is 256 + 32 + 8 + 4 and needs
    // nine digits, all of which are kept.
    QTest::newRow("8: 300 is not cut") << 8 << 300 << QStringLiteral("100101100");
    QTest::newRow("16: 5") << 16 << 5 << QStringLiteral("0000000000000101");
    QTest::newRow("16: 65535") << 16 << 65535 << QString(16, QLatin1Char('1'));
    QTest::newRow("16: 65536 is not cut") << 16 << 65536 << QStringLiteral("10000000000000000");
    // QString::number writes a negative value in base 2 as 64-bit two's
    // complement; that text is longer than either width and stays whole.
    QTest::newRow("16: -5 is not cut") << 16 << -5 << QString(61, QLatin1Char('1')) + QStringLiteral("011");
}

void TestCTransform::intToBinString()
{
    QFETCH(int, width);
    QFETCH(int, value);
    QFETCH(QString, expected);
    CTransform transform;
    // Any width other than 8 goes to the 16-digit routine, so a row with a third width would be
    // tested against the wrong one.
    QCOMPARE(width == 8 ? transform.intToBinString8(value) : transform.intToBinString16(value), expected);
}

void TestCTransform::byteSum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");

    // 1 + 2 + 255 is 258, which leaves 2 modulo 256.
    QTest::newRow("wraps at 256") << QByteArray("\x01\x02\xFF") << 3 << 2;
    QTest::newRow("length 0") << QByteArray("\x01\x02\xFF") << 0 << 0;
    QTest::newRow("only length bytes") << QByteArray("\x01\x02\xFF") << 2 << 3;
    // Read as a signed char, 0x80 would count as -128 and the sum would be -127 instead of 129.
    QTest::newRow("high bytes unsigned") << QByteArray("\x80\x01") << 2 << 0x81;
    QTest::newRow("255 ones") << QByteArray(255, '\x01') << 255 << 255;
    // 255 times 255 is 65025, which is 254 times 256 plus 1. 255 is also the largest length a
    // quint8 can carry.
    QTest::newRow("255 times FF") << QByteArray(255, '\xFF') << 255 << 1;
}

void TestCTransform::byteSum()
{
    QFETCH(QByteArray, data);
    QFETCH(int, length);
    QFETCH(int, expected);
    CTransform transform;
    // The cast limits the rows to lengths of at most 255: 256 would become 0 and sum nothing.
    QCOMPARE(transform.byteSum(asBytes(data), static_cast<quint8>(length)), expected);
}

void TestCTransform::byteSumOfNullIsZero()
{
    CTransform transform;
    QCOMPARE(transform.byteSum(nullptr, 0), 0);
    // A null pointer gives 0 even with a nonzero length, so the length must not lead to a read.
    QCOMPARE(transform.byteSum(nullptr, 24), 0);
}

void TestCTransform::toCharReturnsEveryValueUnchanged()
{
    CTransform transform;
    // The counter is an int because a signed char cannot exceed SCHAR_MAX, and the loop condition
    // would then hold forever.
    for (int value = SCHAR_MIN; value <= SCHAR_MAX; ++value) {
        const auto ch = static_cast<signed char>(value);
        QCOMPARE(transform.toChar(ch), ch);
    }
}

void TestCTransform::hexCharToValue_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("expected");

    const struct
    {
        int byte;
        int expected;
    } cases[] = {
        {'0', 0},
        {'7', 7},
        {'9', 9},
        {'A', 10},
        {'F', 15},
        {'a', 10},
        {'f', 15},
        // the neighbours of each range
        {'/', -1},
        {':', -1},
        {'@', -1},
        {'G', -1},
        {'`', -1},
        {'g', -1},
        {' ', -1},
        {0x00, -1},
        {0x7F, -1},
        // 0x80 and up, among them digits with the top bit set
        {0x80, -1},
        {0xB0, -1},
        {0xC1, -1},
        {0xE1, -1},
        {0xE9, -1},
        {0xFF, -1},
    };
    for (const auto &c : cases)
        QTest::addRow("0x%02X", c.byte) << c.byte << c.expected;
}

void TestCTransform::hexCharToValue()
{
    QFETCH(int, byte);
    QFETCH(int, expected);
    CTransform transform;
    // The cast turns table values from 0x80 up into negative chars, 0xB0 into -80, as a plain char
    // holds them where it is signed. Converting the result to int gives QCOMPARE two operands of
    // one type.
    QCOMPARE(int(transform.hexCharToValue(static_cast<signed char>(byte))), expected);
}

void TestCTransform::oneObjectServesManyThreads()
{
    // Answers are worked out first on this thread; then every worker calls
    // the same object over and over and counts the answers that differ.
    CTransform transform;
    // 200 bytes, because the size is later cast to quint8 for byteSum and must not exceed 255.
    const QByteArray bytes = randomBytes(200);
    const QString text = transform.byteArrayToHexString(bytes);
    const int sum = transform.byteSum(asBytes(bytes), static_cast<quint8>(bytes.size()));
    const QString binary = transform.intToBinString16(0x1234);
    const int number = transform.hexStringToInt(QStringLiteral("7fff1234"));

    // std::thread rather than QThread: its start and join are plain pthread
    // calls that ThreadSanitizer sees, so a sanitizer build of this test
    // reports only races in the routines themselves. The work is bounded, and
    // CTest's timeout covers a hang.
    std::atomic<int> mismatches {0};
    std::vector<std::thread> workers;
    for (int n = 0; n < 8; ++n) {
        // The workers capture the locals by reference, so these must stay alive until the joins
        // below.
        workers.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                // The chain stops at the first difference, so a round adds at most one to the
                // count, whichever routine was wrong.
                const bool same = transform.hexStringToByteArray(text) == bytes
                                  && transform.byteArrayToHexString(bytes) == text
                                  && transform.byteSum(asBytes(bytes), static_cast<quint8>(bytes.size())) == sum
                                  && transform.intToBinString16(0x1234) == binary
                                  && transform.hexStringToInt(QStringLiteral("7fff1234")) == number
                                  && transform.hexCharToValue('e') == 14;
                if (!same)
                    ++mismatches;
            }
        });
    }
    // Joining comes before the count is read, so the total is final. It is also required by
    // std::thread, whose destructor ends the program if the thread is still joinable.
    for (std::thread &worker : workers)
        worker.join();
    QCOMPARE(mismatches.load(), 0);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCTransform)
#include "tst_ctransform.moc"
