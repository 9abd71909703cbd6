#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Every failure of the program is one of these; the application object shows the message.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A text that is not a date-time or not an integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A settings file or the registry-style store could not be written. The reason is the system's, when it gave one.
class EWriteError : public Exception {
public:
    explicit EWriteError(QString message, QString reason = {})
        : Exception(std::move(message)), FReason(std::move(reason)) {}
    const QString& Reason() const { return FReason; }

private:
    QString FReason;
};

// A registry value that is missing or of another type.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Socket failures of the TCP client: lookup, connect, receive.
class EIdSocketError : public Exception {
public:
    EIdSocketError(int lastError, QString message) : Exception(std::move(message)), FLastError(lastError) {}
    int LastError() const { return FLastError; }

private:
    int FLastError;
};

// The peer closed the connection before anything was received.
class EIdConnClosedGracefully : public Exception {
public:
    EIdConnClosedGracefully() : Exception(QStringLiteral("Connection Closed Gracefully.")) {}
};
