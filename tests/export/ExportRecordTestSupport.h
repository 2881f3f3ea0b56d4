#pragma once
// Shared by the tests of the records and payloads that cross to the export helper: the archives the
// model writes, and the check of a table of data a decoder must refuse.

#include "export/ExportError.h"
#include "platform/core/Error.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <gtest/gtest.h>

#include <functional>

namespace tavlora::test {

// A golden archive written by the model (tests/model/golden).
inline QByteArray readGolden(const QString& name)
{
    return sourceFileBytes("tests/model/golden/" + name);
}

// A decoder reduced to the error it answers (null when it accepts the data).
using Decode = std::function<Error(const QByteArray&)>;

struct Refusal {
    const char* name;
    Decode decode;
    QByteArray data;
    int code;
    const char* mentions; // a word the message must hold
};

// Every case is refused in the export-job domain with its code, and the message names what was wrong.
inline void expectRefusals(const QList<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        const Error e = c.decode(c.data);
        ASSERT_FALSE(e.isNull()) << c.name;
        EXPECT_EQ(e.domain, kExportJobErrorDomain) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_TRUE(e.message.contains(QLatin1String(c.mentions))) << c.name << ": " << qPrintable(e.message);
    }
}

} // namespace tavlora::test
