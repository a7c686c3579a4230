#ifndef IKESTRIX_H
#define IKESTRIX_H

#include "common/membercallback.h"
#include "interface/kestrix_global.h"
#include "interface/scomframe.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The host's view of a serial port tool. The host calls the operations on its
// own thread; the tool's workers emit the signals on theirs, so receivers in
// the host's thread get them through queued connections.
//
// The operations keep this order: hosts built against it call them through
// the virtual table.
class KESTRIX_EXPORT IKestrix : public QObject
{
    Q_OBJECT

public:
    IKestrix();
    ~IKestrix() override;

    virtual void closePort() = 0;
    virtual bool openPort(const QString &portName, const QString &baudRate) = 0;
    virtual bool isOpened() = 0;
    virtual int receivedSize() = 0;
    virtual QByteArray receivedData() = 0;
    virtual bool takeByte(char *out, int count) = 0;
    virtual bool takeBytes(QByteArray &out, int count) = 0;
    virtual bool clearAll() = 0;
    virtual bool clearBuffers() = 0;
    virtual bool sendBytes(int count, const char *data) = 0;
    virtual bool sendByteArray(const QByteArray &data) = 0;
    virtual bool swapFrame(SComFrame *frame) = 0;
    virtual bool swapWord(quint16 *word) = 0;
    virtual bool sendFrame(const SComFrame *frame) = 0;

    // Called once per good frame received, on the tool's frame scanner thread.
    // The host binds it before opening the port and leaves it alone after.
    MemberCallback<SComFrame> m_frameCallBack;

signals:
    void comRecive();
    void recvData(int size);
    void sendData(int size);
    void sendNum(int num);
    void recvNum(int num);
    void sendShowData(QByteArray m_data);
    void CallBackPullData(QByteArray m_data);
};

#endif // IKESTRIX_H
