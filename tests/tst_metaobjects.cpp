// SPDX-License-Identifier: MIT
// The meta-objects that hosts build against: a host that connects by
// signature, or by index, relies on every name, kind, order and parameter
// type staying as it is.
#include <kestrix/ikestrix.h>
#include <kestrix/qanalysis.h>

#include <QMetaMethod>
#include <QtTest>

namespace {

// The word returned here opens each line that describe() builds, so the expected rows in
// hostFacingMetaObjects_data() must use the same spelling.
QString kindOf(const QMetaMethod &method)
{
    switch (method.methodType()) {
    case QMetaMethod::Signal:
        return QStringLiteral("signal");
    case QMetaMethod::Slot:
        return QStringLiteral("slot");
    case QMetaMethod::Method:
        return QStringLiteral("method");
    case QMetaMethod::Constructor:
        return QStringLiteral("constructor");
    }
    // Reached only for a value outside the enumerators above. The empty word would leave a line
    // that matches none of the expected rows.
    return QString();
}

QString accessOf(const QMetaMethod &method)
{
    switch (method.access()) {
    case QMetaMethod::Private:
        return QStringLiteral("private");
    case QMetaMethod::Protected:
        return QStringLiteral("protected");
    case QMetaMethod::Public:
        return QStringLiteral("public");
    }
    return QString();
}

// "signal public recvData(int size)": kind, access, name, parameter types and
// names, as declared.
QString describe(const QMetaMethod &method)
{
    QStringList parameters;
    const QList<QByteArray> names = method.parameterNames();
    for (int i = 0; i < method.parameterCount(); ++i) {
        // The type is looked up by its meta-type id, so the text is the name registered for that
        // id. For recvData(int size) this appends "int size". value(i) gives an empty name where
        // at() would assert on a bad index.
        parameters.append(QString::fromLatin1(QMetaType::typeName(method.parameterType(i))) + QLatin1Char(' ')
                          + QString::fromLatin1(names.value(i)));
    }
    // The four-argument arg() fills all places in one pass, so a percent sign in an inserted text
    // is not taken for a place marker.
    return QStringLiteral("%1 %2 %3(%4)")
        .arg(kindOf(method), accessOf(method), QString::fromLatin1(method.name()),
             parameters.join(QStringLiteral(", ")));
}

// Everything the class declares itself, beyond what QObject has.
QStringList ownMembers(const QMetaObject &meta)
{
    // The groups come in a fixed order: methods, properties, enums, class infos, constructors. An
    // addition of any of these kinds becomes an extra line and fails the comparison.
    QStringList members;
    // methodOffset() is the index of the first method after the inherited ones, so the lines
    // follow the order of the indexes a host may connect by.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        members.append(describe(meta.method(i)));
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        members.append(QStringLiteral("property ") + QString::fromLatin1(meta.property(i).name()));
    for (int i = meta.enumeratorOffset(); i < meta.enumeratorCount(); ++i)
        members.append(QStringLiteral("enum ") + QString::fromLatin1(meta.enumerator(i).name()));
    for (int i = meta.classInfoOffset(); i < meta.classInfoCount(); ++i)
        members.append(QStringLiteral("classinfo ") + QString::fromLatin1(meta.classInfo(i).name()));
    // Constructors are not inherited, so they have no offset and the count starts at zero.
    for (int i = 0; i < meta.constructorCount(); ++i)
        members.append(describe(meta.constructor(i)));
    return members;
}

} // namespace

// Lets the test table carry the pointer as a column. It has to stand outside any namespace and
// before the first use of the type.
Q_DECLARE_METATYPE(const QMetaObject *)

class TestMetaObjects : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this first to fill the table, then runs the slot of the same name once per row.
    void hostFacingMetaObjects_data();
    void hostFacingMetaObjects();
};

void TestMetaObjects::hostFacingMetaObjects_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("IKestrix") << &IKestrix::staticMetaObject << QStringLiteral("IKestrix")
                              << QStringList {
                                     QStringLiteral("signal public comRecive()"),
                                     QStringLiteral("signal public recvData(int size)"),
                                     QStringLiteral("signal public sendData(int size)"),
                                     QStringLiteral("signal public sendNum(int num)"),
                                     QStringLiteral("signal public recvNum(int num)"),
                                     QStringLiteral("signal public sendShowData(QByteArray m_data)"),
                                     QStringLiteral("signal public CallBackPullData(QByteArray m_data)"),
                                 };
    // The signal comes before the slot because moc numbers signals first, wherever the header
    // declares them.
    QTest::newRow("QAnalysis") << &QAnalysis::staticMetaObject << QStringLiteral("QAnalysis")
                               << QStringList {
                                      QStringLiteral("signal public pullData2COM(QByteArray data)"),
                                      QStringLiteral("slot public recvDataByCOM(QByteArray data)"),
                                  };
}

void TestMetaObjects::hostFacingMetaObjects()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QString, className);
    QFETCH(QStringList, members);

    QCOMPARE(QString::fromLatin1(meta->className()), className);
    // ownMembers() starts at the class's own offset, so members of a base put in between would not
    // be listed. Requiring QObject as the direct base rules that out.
    QCOMPARE(meta->superClass(), &QObject::staticMetaObject);
    // Joined into one text, a failure prints the members themselves, and a changed order fails as
    // a changed name does.
    QCOMPARE(ownMembers(*meta).join(QLatin1Char('\n')), members.join(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(TestMetaObjects)
#include "tst_metaobjects.moc"
