#ifndef HTTPSERVER_H
#define HTTPSERVER_H

// A small HTTP/1.1 server on the loopback address for tests: canned replies per path,
// with the faults a real server shows (early close, stall, trickle, redirect), and a
// record of every request. It runs on the thread that creates it, inside its event loop.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;
class QTimer;

namespace testkit {

struct HttpReply
{
    int status = 200;
    QByteArray reason;                            // empty: the usual phrase for the status
    QList<QPair<QByteArray, QByteArray>> headers; // sent after the standard ones
    QByteArray body;
    bool contentLength = true;   // send "Content-Length" (false: the close ends the body)
    qint64 announcedLength = -1; // >= 0: this "Content-Length" in place of the body's
    qint64 closeAfter = -1;      // >= 0: close after that many bytes of the body
    bool stall = false;          // send nothing at all and keep the connection open
    qint64 stallAfter = -1;      // >= 0: send that many bytes of the body, then nothing
    int trickleBytes = 0;        // > 0: send the body in pieces of this size ...
    int trickleIntervalMs = 20;  // ... one piece per interval

    static HttpReply ok(const QByteArray& body, const QByteArray& contentType = "text/xml");
    static HttpReply error(int status);
    static HttpReply redirect(const QString& location, int status = 302);
};

struct HttpRequest
{
    QByteArray method;
    QByteArray path; // as sent, query included
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty if none
};

class HttpServer : public QObject
{
    Q_OBJECT

public:
    // Listens on 127.0.0.1 at a free port. Tests that talk to it go direct: the
    // application-wide proxy is turned off.
    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = QString()) const;

    // The reply for a path (without query); unknown paths get 404.
    void setReply(const QString& path, const HttpReply& reply);

    QList<HttpRequest> requests() const { return lstRequests; }
    int requestCount(const QString& path) const;
    // Connections that are open now, and all accepted so far.
    int openConnections() const;
    int acceptedConnections() const { return nAccepted; }

    // A loopback port on which nothing listens.
    static quint16 closedPort();

Q_SIGNALS:
    void requestReceived(const QByteArray& path);
    void connectionClosed();

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        QByteArray pending; // body bytes still to trickle
        QTimer* timer = nullptr;
        int trickleBytes = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(Connection& connection, const HttpRequest& request);
    void trickle(QTcpSocket* socket);

    QTcpServer server;
    QHash<QString, HttpReply> replies;
    QHash<QTcpSocket*, Connection> connections;
    QList<HttpRequest> lstRequests;
    int nAccepted = 0;
};

} // namespace testkit

#endif // HTTPSERVER_H
