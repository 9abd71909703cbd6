#pragma once

#include <QByteArray>
#include <QString>

// A per-user stand-in for the old platform's registry, HKEY_CURRENT_USER only. The store is one file,
// QStandardPaths::GenericConfigLocation + "/MyHoravel/registry.reg", in the registry export text format:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Quenlo\Horavel]
//   "Update Delay"=dword:00000004
//   "Last Sync"=hex:00,00,...
// Values are typed. Reading a value that is missing or of another type raises ERegistryException. Every write
// (and the creation of a key) is saved at once, atomically; a failed save raises EWriteError
// "Unable to write to <path>" and leaves the old file intact. A corrupt or binary file reads as holding nothing
// it cannot make sense of, and never crashes.
class TRegistry {
public:
    // The store's file, worked out from the environment at each call.
    static QString StoreFileName();

    // Opens "Software\Quenlo\Horavel" (backslashes) below HKEY_CURRENT_USER; creates it (and saves) when asked.
    // False when the key does not exist and may not be created, or creating it failed.
    bool OpenKey(const QString& key, bool canCreate);

    int ReadInteger(const QString& name) const;  // REG_DWORD
    void WriteInteger(const QString& name, int value);
    QByteArray ReadBinaryData(const QString& name) const;  // REG_BINARY
    void WriteBinaryData(const QString& name, const QByteArray& data);
    void WriteString(const QString& name, const QString& value);  // REG_SZ
    bool ValueExists(const QString& name) const;                  // of any type

private:
    bool FKeyOpen = false;
    QString FCurrentPath;
    void Write(const QString& name, const QString& data);
};
