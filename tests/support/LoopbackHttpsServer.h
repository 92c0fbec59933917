#pragma once

#include "tests/support/Patience.h"
#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A loopback HTTPS server for tests: a certificate for 127.0.0.1 made with openssl, and the Python script
// given serving a folder on a free port of 127.0.0.1. The server ends itself after its life time and is
// stopped by its own process when this object goes.
class LoopbackHttpsServer
{
public:
    LoopbackHttpsServer(const QString& strScript, const QString& strRoot, int nLifeSeconds = 120)
    {
        m_strCert = m_dir.filePath(QStringLiteral("cert.pem"));
        m_strKey = m_dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), m_strKey, QStringLiteral("-out"), m_strCert});
        // Generous bounds: on a loaded machine starting an interpreter alone can take many seconds.
        if (!openssl.waitForFinished(QvTestPatience::kMs) || openssl.exitCode() != 0)
            return;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("python3"),
                        {strScript, strRoot, m_strCert, m_strKey, QString::number(nLifeSeconds)});
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(QvTestPatience::kMs))
                return;
        m_nPort = QString::fromUtf8(m_process.readLine()).trimmed().toInt();
    }

    ~LoopbackHttpsServer()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(QvTestPatience::kMs);
        }
    }

    bool IsRunning() const { return m_nPort > 0; }
    int Port() const { return m_nPort; }
    QString Url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_nPort); }
    const QString& CertFile() const { return m_strCert; }

private:
    QTemporaryDir m_dir;
    QString m_strCert;
    QString m_strKey;
    QProcess m_process;
    int m_nPort = 0;
};
