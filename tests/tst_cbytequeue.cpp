// SPDX-License-Identifier: MIT
#include "common/cbytequeue.h"

#include <QtTest>

// Checks the queue against a plain model: one array collects what is appended, another what is
// removed, and after each round the queue must hold exactly the difference. The data rows run that
// same loop with different append and take sizes. A separate test checks that a take replaces the
// old contents of its output array without moving its storage.
class TestCByteQueue : public QObject
{
    Q_OBJECT

private slots:
    void keepsOrderAcrossTakesAndAppends_data();
    void keepsOrderAcrossTakesAndAppends();
    void takeReusesTheOutArray();
};

void TestCByteQueue::keepsOrderAcrossTakesAndAppends_data()
{
    QTest::addColumn<int>("minAppend");
    QTest::addColumn<int>("appendSpread");
    QTest::addColumn<int>("maxTake");

    // Sizes that never line up with each other nor with the queue's
    // compactions, so that takes begin and end anywhere.
    QTest::newRow("small appends, small takes") << 1 << 37 << 29;
    // Appends of 3000 to 11999 bytes, takes of 1 to 13001.
    QTest::newRow("large appends, takes across them") << 3000 << 9000 << 13001;
    QTest::newRow("large appends, small takes") << 4090 << 13 << 31;
    QTest::newRow("mixed appends, large takes") << 1 << 9000 << 7000;
}

void TestCByteQueue::keepsOrderAcrossTakesAndAppends()
{
    QFETCH(int, minAppend);
    QFETCH(int, appendSpread);
    QFETCH(int, maxTake);

    QByteArray expected;
    QByteArray taken;
    CByteQueue queue;
    quint8 next = 0;
    for (int round = 0; round < 600; ++round) {
        // At least minAppend bytes, so never empty here, and front() below has a byte to point at.
        QByteArray chunk(minAppend + (round * 7919) % appendSpread, Qt::Uninitialized);
        for (char &c : chunk)
            c = static_cast<char>(next++);
        expected.append(chunk);
        queue.append(chunk);

        QCOMPARE(*queue.front(), expected.at(taken.size()));

        QByteArray out;
        if (round % 7 == 6)
            queue.takeAll(out);
        else
            queue.take(qMin(queue.size(), 1 + (round * 104729) % maxTake), out);
        taken.append(out);
        if (round % 3 == 0) {
            const int dropped = qMin(queue.size(), round % 5000);
            // Dropped bytes never come out of the queue, so they are copied from the model to keep
            // taken a prefix of expected.
            taken.append(expected.mid(taken.size(), dropped));
            queue.drop(dropped);
        }
        QCOMPARE(queue.size(), expected.size() - taken.size());
        QCOMPARE(queue.toByteArray(), expected.mid(taken.size()));
    }
    const QByteArray rest = queue.toByteArray();
    queue.drop(queue.size());
    QVERIFY(queue.isEmpty());
    QCOMPARE(taken + rest, expected);
}

void TestCByteQueue::takeReusesTheOutArray()
{
    CByteQueue queue;
    queue.append(QByteArray(100, 'x'));
    QByteArray out;
    // Room for the larger take of 20, so neither take has a reason to reallocate.
    out.reserve(32);
    const char *storage = out.constData();
    queue.take(20, out);
    queue.take(1, out);
    QCOMPARE(out, QByteArray("x"));
    QCOMPARE(out.constData(), storage);
}

QTEST_GUILESS_MAIN(TestCByteQueue)
#include "tst_cbytequeue.moc"
