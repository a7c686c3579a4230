#include "common/cbytequeue.h"

#include <QtTest>

class TestCByteQueue : public QObject
{
    Q_OBJECT

private slots:
    void keepsOrderAcrossTakesAndAppends();
    void takeReusesTheOutArray();
};

void TestCByteQueue::keepsOrderAcrossTakesAndAppends()
{
    // Enough bytes to pass through several compactions, appended and taken in
    // sizes that never line up with them.
    QByteArray expected;
    QByteArray taken;
    CByteQueue queue;
    quint8 next = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray chunk(1 + round % 37, Qt::Uninitialized);
        for (char &c : chunk)
            c = static_cast<char>(next++);
        expected.append(chunk);
        queue.append(chunk);

        QByteArray out;
        queue.take(qMin(queue.size(), 1 + round % 29), out);
        taken.append(out);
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
    out.reserve(32);
    const char *storage = out.constData();
    queue.take(20, out);
    queue.take(1, out);
    QCOMPARE(out, QByteArray("x"));
    QCOMPARE(out.constData(), storage);
}

QTEST_GUILESS_MAIN(TestCByteQueue)
#include "tst_cbytequeue.moc"
