#pragma once
// A store in a private folder with one media item, for the chapter and subtitle editing tests. The
// editing environment and the media item's environment are reset around every test, so a test that stops
// at a failed assertion leaves no stand-ins to the next.

#include "model/ChapterObject.h"
#include "model/EditingEnvironment.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "model/SubtitleObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace tavlora::test {

class EditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_stack = std::make_unique<StoreStack>(m_dir.filePath(QStringLiteral("support")));
        StoreStack::setShared(m_stack.get());
        setEditingEnvironment({});
        MediaItem::setEnvironment({});
        item = context()->insertNewObject<MediaItem>(QLatin1String(MediaItem::kEntityName));
        ASSERT_NE(item, nullptr);
        item->setInfile(m_dir.filePath(QStringLiteral("Film.mov")));
    }
    void TearDown() override
    {
        setEditingEnvironment({});
        MediaItem::setEnvironment({});
        StoreStack::setShared(nullptr);
        m_stack.reset();
    }

    store::ManagedObjectContext* context() { return m_stack->managedObjectContext(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    bool writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QByteArray readFile(const QString& name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    IsolatedHome m_home;
    QTemporaryDir m_dir;
    std::unique_ptr<StoreStack> m_stack;
    MediaItem* item = nullptr;
};

} // namespace tavlora::test
