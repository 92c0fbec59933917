#pragma once

#include "quillstone/compose/PdfObjectGraft.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

// Writes a PDF file from chunks of numbered objects as they come, ending it with a cross-reference stream.
class CPdfFileWriter
{
public:
    explicit CPdfFileWriter(QIODevice& device) : m_device(device) {}

    // versionText: "1.7" or later; object streams need at least 1.5.
    bool Begin(const QByteArray& versionText);
    // Hands out n consecutive object numbers and returns the first.
    int Reserve(int n);
    bool Append(const PdfChunk& chunk);
    // Ends the file; info, when given, is the document information dictionary.
    bool Finish(int nRoot, const QByteArray& info = QByteArray());
    const QString& GetLastError() const { return m_strLastError; }

private:
    bool Write(const QByteArray& bytes);

    struct XrefEntry
    {
        int m_nType = 0;
        qint64 m_nField2 = 0;
        int m_nField3 = 0;
    };

    QIODevice& m_device;
    qint64 m_nOffset = 0;
    int m_nNext = 1;
    std::vector<XrefEntry> m_xref{{0, 0, 65535}};
    QString m_strLastError;
};
