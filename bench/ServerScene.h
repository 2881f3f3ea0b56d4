#pragma once
// What the upload benchmarks share: a folder of the run's own holding a file of pseudo-random bytes, and
// loopback SFTP and FTP servers to send it to.

#include "BenchSupport.h"
#include "LocalFileServers.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <initializer_list>

namespace tavlora::bench {

struct ServerScene {
    // The folder is made in work under the QTemporaryDir template name pattern; fails when it cannot be.
    ServerScene(const QDir& work, const QString& pattern) : files(work.filePath(pattern))
    {
        if (!files.isValid())
            fail(QStringLiteral("cannot create a folder in %1").arg(work.path()));
    }

    // A file of megabytes MB of pseudo-random bytes, named name in the folder; answers its path.
    QString makeSource(const QString& name, qint64 megabytes)
    {
        const QString path = QDir(files.path()).filePath(name);
        std::printf("making a %lld MB file of pseudo-random bytes\n", megabytes);
        std::fflush(stdout);
        makeRandomFile(path, megabytes << 20);
        return path;
    }

    // Starts both servers; fails when one does not start.
    void startServers()
    {
        for (test::LocalFileServer* server : std::initializer_list<test::LocalFileServer*>{&sftp, &ftp})
            if (!server->start())
                fail(QStringLiteral("a test server did not start: %1").arg(server->errorString()));
    }

    QTemporaryDir files;
    test::LocalSftpServer sftp;
    test::LocalFtpServer ftp;
};

} // namespace tavlora::bench
