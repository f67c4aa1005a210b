/*
 * Answers HTTP requests from a table of prepared replies, driven by socket signals on one thread.
 * A new connection gets an entry in the connections table, its bytes gather there until the
 * header's blank line, and the parsed request is recorded, announced by signal and answered by
 * path. The answer goes out at once, is cut short, is held back or is fed out by a timer, as the
 * reply asks. The socket's disconnected signal is what removes the entry, so code that may close a
 * socket must not count on the entry afterwards.
 */
#include "httpserver.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

namespace testkit {

namespace {

// Serves both the status line, unless the reply brings its own reason, and the body of
// HttpReply::error(). Statuses not listed get a neutral word.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

HttpReply HttpReply::ok(const QByteArray& body, const QByteArray& contentType)
{
    HttpReply reply;
    reply.body = body;
    reply.headers << qMakePair(QByteArray("Content-Type"), contentType);
    return reply;
}

// The body is the phrase and a newline: 404 gives "Not Found\n", 10 bytes.
HttpReply HttpReply::error(int status)
{
    HttpReply reply;
    reply.status = status;
    reply.body = reasonPhrase(status) + '\n';
    reply.headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/plain"));
    return reply;
}

// The location is sent as given, without escaping or completing it. The body stays empty, so the
// length announced is 0.
HttpReply HttpReply::redirect(const QString& location, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.headers << qMakePair(QByteArray("Location"), location.toUtf8());
    return reply;
}

// When a header is repeated, the first one sent wins.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

HttpServer::HttpServer(QObject* parent)
    : QObject(parent)
{
    // Applies to the whole process and stays in force after this server is gone.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    connect(&server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    // Port 0 lets the system choose a free one. A failure shows in isListening().
    server.listen(QHostAddress::LocalHost, 0);
}

HttpServer::~HttpServer()
{
    // The signals are cut first: abort() would otherwise run the disconnected handler, which
    // changes the table and emits from an object being destroyed. The sockets are children of the
    // member server, which is destroyed after the table, so they are deleted here while both still
    // exist.
    const auto sockets = connections.keys();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool HttpServer::isListening() const
{
    return server.isListening();
}

quint16 HttpServer::port() const
{
    return server.serverPort();
}

// The path is joined on after arg() has run, so a percent sign in it is left alone.
QString HttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + path;
}

// Replaces an earlier reply for the path, so a test can change the answer between requests.
void HttpServer::setReply(const QString& path, const HttpReply& reply)
{
    replies.insert(path, reply);
}

// Leaves out the query: "/a?x=1" counts for "/a". Requests that were stalled or got a 404 count
// too.
int HttpServer::requestCount(const QString& path) const
{
    int nCount = 0;
    for (const HttpRequest& request : lstRequests) {
        if (QString::fromUtf8(request.path.split('?').first()) == path)
            ++nCount;
    }
    return nCount;
}

int HttpServer::openConnections() const
{
    int nOpen = 0;
    for (const Connection& connection : connections) {
        // An entry outlives the connected state while its socket is closing, hence the look at the
        // state.
        if (connection.socket && connection.socket->state() == QAbstractSocket::ConnectedState)
            ++nOpen;
    }
    return nOpen;
}

// The system picks a free port for a short-lived listener; nothing keeps it reserved after that.
quint16 HttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 nPort = probe.serverPort();
    probe.close();
    return nPort;
}

void HttpServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        ++nAccepted;
        Connection connection;
        connection.socket = socket;
        connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The entry goes first and the signal last, so a slot of connectionClosed() already
            // finds openConnections() without this one. The socket is deleted later because it is
            // still emitting.
            Connection connection = connections.take(socket);
            if (connection.timer)
                connection.timer->deleteLater();
            socket->deleteLater();
            emit connectionClosed();
        });
    }
}

// Takes out as many whole request headers as have arrived. An unfinished one stays in the buffer
// until more bytes come.
void HttpServer::onReadyRead(QTcpSocket* socket)
{
    for (;;) {
        // Answering may close the socket, which takes its entry out: look it up each time.
        auto found = connections.find(socket);
        if (found == connections.end() || socket->state() != QAbstractSocket::ConnectedState)
            return;
        Connection& connection = *found;
        connection.buffer += socket->readAll();
        const int nEnd = connection.buffer.indexOf("\r\n\r\n");
        if (nEnd < 0)
            return;
        // Splitting at the newline leaves a carriage return on each line, which trimmed() takes
        // off.
        const QList<QByteArray> lstLines = connection.buffer.left(nEnd).split('\n');
        connection.buffer.remove(0, nEnd + 4);
        HttpRequest request;
        // "GET /a?x=1 HTTP/1.1" gives the method "GET" and the path "/a?x=1". value() yields empty
        // parts for a line that is too short, where an index would be out of range.
        const QList<QByteArray> lstRequestLine = lstLines.value(0).trimmed().split(' ');
        request.method = lstRequestLine.value(0);
        request.path = lstRequestLine.value(1);
        for (int indx = 1; indx < lstLines.size(); ++indx) {
            const QByteArray line = lstLines[indx].trimmed();
            const int nColon = line.indexOf(':');
            if (nColon > 0)
                request.headers << qMakePair(line.left(nColon).trimmed(),
                                             line.mid(nColon + 1).trimmed());
        }
        // Recorded and announced before the reply is looked up: a directly connected slot sees the
        // request in requests() and can still set its reply.
        lstRequests << request;
        emit requestReceived(request.path);
        answer(connection, request);
    }
}

// Writes the head, then as much of the body as the reply's faults allow. A reply that stalls
// returns before the first byte and leaves the connection open.
void HttpServer::answer(Connection& connection, const HttpRequest& request)
{
    QTcpSocket* socket = connection.socket;
    const QString path = QString::fromUtf8(request.path.split('?').first());
    const HttpReply reply = replies.value(path, HttpReply::error(404));
    if (reply.stall)
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                      + (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason)
                      + "\r\n";
    // The length is that of the full body or the announced one, never of the part sent. A 10-byte
    // body announced as 100 leaves the client waiting for 90 more.
    if (reply.contentLength) {
        const qint64 nLength =
            reply.announcedLength >= 0 ? reply.announcedLength : reply.body.size();
        head += "Content-Length: " + QByteArray::number(nLength) + "\r\n";
    }
    head += "Connection: close\r\n";
    for (const auto& header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "\r\n";
    socket->write(head);

    QByteArray body = reply.body;
    bool bClose = true;
    // Closing early goes before stalling when both are set. With closeAfter 4, a 10-byte body is
    // cut to 4 bytes under a Content-Length of 10. A stallAfter beyond the body sends it whole but
    // still leaves the connection open.
    if (reply.closeAfter >= 0 && reply.closeAfter < body.size()) {
        body.truncate(reply.closeAfter);
    } else if (reply.stallAfter >= 0) {
        body.truncate(qMin<qint64>(reply.stallAfter, body.size()));
        bClose = false;
    }
    // A stalled reply does not trickle, since trickle() ends by closing. A body cut by closeAfter
    // does, up to the cut.
    if (reply.trickleBytes > 0 && bClose) {
        connection.pending = body;
        connection.trickleBytes = reply.trickleBytes;
        connection.timer = new QTimer(this);
        connection.timer->setInterval(reply.trickleIntervalMs);
        connect(connection.timer, &QTimer::timeout, this, [this, socket] { trickle(socket); });
        connection.timer->start();
        return;
    }
    socket->write(body);
    // Bytes still waiting in the socket are sent before it closes; abort() would drop them.
    if (bClose)
        socket->disconnectFromHost();
}

// Sends one piece per tick, the first after a full interval. Ten bytes in pieces of 4 go out as 4,
// 4 and 2, and the third tick closes. An empty body closes on the first.
void HttpServer::trickle(QTcpSocket* socket)
{
    auto found = connections.find(socket);
    if (found == connections.end())
        return;
    Connection& connection = *found;
    if (!connection.socket)
        return;
    const QByteArray piece = connection.pending.left(connection.trickleBytes);
    connection.pending.remove(0, piece.size());
    socket->write(piece);
    if (connection.pending.isEmpty()) {
        // Stopped before disconnecting, because that may run the disconnected handler at once and
        // take away the entry the reference points to.
        connection.timer->stop();
        socket->disconnectFromHost();
    }
}

} // namespace testkit
