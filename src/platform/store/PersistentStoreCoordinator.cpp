/*
 * Keeps one store's rows, metadata and next primary key in memory under a mutex, and persists them
 * as a single XML file. load() parses a whole file before adopting anything, and moves a file that
 * does not parse aside. commit() merges a context's change set into a copy of the rows, drops
 * references to rows that are gone, and makes to-many lists agree with their members' to-one
 * sides. It then serializes the copy and replaces the file atomically, and adopts the copy only
 * after the write succeeds. Attribute values are written as per-type text; transformable values go
 * through a process-wide codec that can be replaced. commit fails until a store has been added.
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include "platform/core/Containers.h"
#include "platform/core/Files.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMutexLocker>
#include <QUuid>
#include <QtDebug>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

namespace tavlora::store {

namespace {

// openRoot requires this element; serialize writes it.
const char* const kRootName = "tavlora-store";
// Written into every file; openRoot refuses files that declare a higher format.
const int kFormatVersion = 1;

Error storeError(int code, const QString& message) { return Error(kTavloraErrorDomain, code, message); }

// Loads and saves copy this pair once, so a whole pass uses one encoder and decoder even if
// setTransformableCodec runs meanwhile.
struct Codec {
    PersistentStoreCoordinator::Encoder encode;
    PersistentStoreCoordinator::Decoder decode;
};

Result<QByteArray> dataStreamEncode(const QVariant& v)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // A fixed stream version keeps the bytes written now readable in the same format later,
    // whatever Qt's default version is.
    s.setVersion(QDataStream::Qt_6_4);
    s << v;
    // A failed stream status becomes an error instead of partial bytes.
    if (s.status() != QDataStream::Ok)
        return storeError(2, QStringLiteral("The value of type %1 cannot be stored").arg(v.typeName()));
    return out;
}

Result<QVariant> dataStreamDecode(const QByteArray& data)
{
    QDataStream s(data);
    s.setVersion(QDataStream::Qt_6_4);
    QVariant v;
    s >> v;
    if (s.status() != QDataStream::Ok)
        return storeError(3, QStringLiteral("A stored value cannot be read"));
    return v;
}

QMutex g_codecMutex;
Codec& codec()
{
    // Initialised once, on first use, with the QDataStream pair.
    static Codec c{dataStreamEncode, dataStreamDecode};
    return c;
}

Codec currentCodec()
{
    // Returns a copy, so the caller encodes and decodes outside the lock.
    QMutexLocker lock(&g_codecMutex);
    return codec();
}

std::string utf8(const QString& s) { return s.toStdString(); }
QString qstr(const char* s) { return QString::fromUtf8(s); }

// {3, 7, 12} becomes "3 7 12", which load splits on spaces again.
QString pkList(const QList<qint64>& pks)
{
    QStringList parts;
    for (qint64 pk : pks)
        parts << QString::number(pk);
    return parts.join(QLatin1Char(' '));
}

// Texts that XML cannot carry as they are (control characters, carriage returns that readers turn into
// line feeds, text of blanks only, which readers drop) are written in base64.
bool needsBase64(const QString& s)
{
    if (!s.isEmpty() && s.trimmed().isEmpty())
        return true;
    // Surrogates of valid pairs count too, so text with characters beyond the basic plane, such as
    // emoji, is written in base64 as well.
    for (QChar c : s)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) || c.unicode() == 0xFFFE
            || c.unicode() == 0xFFFF || c.isSurrogate())
            return true;
    return false;
}

// Text form of one attribute value; false when the value cannot be written.
bool valueToText(const AttributeDescription& a, const QVariant& v, const Codec& c, QString* out, Error* err)
{
    // The text forms here must match what valueFromText accepts for the same type.
    switch (a.type) {
    case AttributeType::String:
        *out = v.toString();
        return true;
    case AttributeType::Integer:
        *out = QString::number(v.toLongLong());
        return true;
    case AttributeType::Double:
        *out = QString::number(v.toDouble(), 'g', 17);
        return true;
    case AttributeType::Bool:
        *out = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    case AttributeType::Date:
        *out = v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
        return true;
    case AttributeType::Data:
        *out = QString::fromLatin1(v.toByteArray().toBase64());
        return true;
    case AttributeType::Transformable: {
        Result<QByteArray> r = c.encode(v);
        // An encoder failure names the attribute, and the whole serialize fails with it.
        if (!r.ok())
            return setError(err, storeError(2, QStringLiteral("%1: %2").arg(a.name, r.error().message)));
        *out = QString::fromLatin1(r.value().toBase64());
        return true;
    }
    }
    // Reached only for a type value outside the enum.
    return false;
}

// The value of one attribute read from text; nil (with a log line) when the text does not fit the type.
QVariant valueFromText(const AttributeDescription& a, const QString& text, const Codec& c, const QString& where)
{
    bool ok = true;
    QVariant v;
    switch (a.type) {
    case AttributeType::String:
        v = text;
        break;
    case AttributeType::Integer:
        // A numeric text with trailing junk, such as "12a", sets ok to false and the value becomes
        // nil.
        v = text.toLongLong(&ok);
        break;
    case AttributeType::Double:
        v = text.toDouble(&ok);
        break;
    case AttributeType::Bool:
        // Only "1" and "0" are accepted; "true" makes the value nil.
        ok = text == QLatin1String("1") || text == QLatin1String("0");
        v = text == QLatin1String("1");
        break;
    case AttributeType::Date: {
        QDateTime d = QDateTime::fromString(text, Qt::ISODateWithMs);
        ok = d.isValid();
        v = d;
        break;
    }
    case AttributeType::Data:
        // Data is never judged unreadable, because this fromBase64 call reports no error.
        v = QByteArray::fromBase64(text.toLatin1());
        break;
    case AttributeType::Transformable: {
        // Uses the codec copied at the start of the load.
        Result<QVariant> r = c.decode(QByteArray::fromBase64(text.toLatin1()));
        ok = r.ok();
        if (ok)
            v = r.value();
        break;
    }
    }
    // An unreadable value becomes nil rather than the attribute's default, and the row is still
    // kept.
    if (!ok) {
        qWarning("Store: the value of %s in %s cannot be read; it is left empty", qPrintable(a.name), qPrintable(where));
        return {};
    }
    return v;
}

// What one file read yields. load applies it only after every object was read.
struct Parsed {
    QVariantMap metadata;
    qint64 nextPK = 1;
    QHash<qint64, StoredRow> rows;
};

// Entries marked "list" come back as QStringList and all others as QString, which mirrors
// serialize. This function never returns an error.
Result<QVariantMap> parseMetadata(const pugi::xml_node& root)
{
    QVariantMap md;
    for (pugi::xml_node e : root.child("metadata").children("entry")) {
        const QString key = qstr(e.attribute("key").value());
        if (qstr(e.attribute("type").value()) == QLatin1String("list")) {
            QStringList items;
            for (pugi::xml_node s : e.children("string"))
                items << qstr(s.child_value());
            md.insert(key, items);
        } else {
            md.insert(key, qstr(e.child_value()));
        }
    }
    return md;
}

// The returned node points into doc, so doc must outlive it.
Result<pugi::xml_node> openRoot(pugi::xml_document& doc, const QByteArray& bytes)
{
    const pugi::xml_parse_result r = doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default);
    if (!r)
        return storeError(4, QStringLiteral("The store file is not well-formed XML (%1 at byte %2)")
                                 .arg(qstr(r.description()))
                                 .arg(qint64(r.offset)));
    pugi::xml_node root = doc.child(kRootName);
    if (!root)
        return storeError(4, QStringLiteral("The file is not a Tavlora store"));
    // A missing format attribute reads as 0 and is accepted; format="2" is refused.
    if (root.attribute("format").as_int() > kFormatVersion)
        return storeError(5, QStringLiteral("The store was written by a newer version of the program"));
    return root;
}

// The temporary file of a save is the store file's name with this and six random characters.
constexpr const char kSavingSuffix[] = ".saving-";

Result<QByteArray> readFile(const QString& path)
{
    Result<QByteArray> bytes = files::readRegularFile(path);
    if (!bytes.ok())
        return storeError(6, QStringLiteral("The store file cannot be read: %1").arg(bytes.error().message));
    return bytes;
}

// Writes data next to path, syncs it and renames it over path; the old file stays on any failure.
bool writeAtomically(const QString& path, const QByteArray& data, Error* err)
{
    // For "library.xml" the prefix is "library.xml.saving-", which is the pattern
    // removeStaleSaveFiles looks for.
    const QString tempPrefix = QFileInfo(path).fileName() + QLatin1String(kSavingSuffix);
    const std::optional<files::AtomicWriteFailure> failed = files::writeFileAtomically(path, data, 0600, tempPrefix);
    // An empty optional means the new file is in place.
    if (!failed)
        return true;
    return setError(err, storeError(7, QStringLiteral("The store could not be saved to %1 (%2: %3)")
                                           .arg(path, QString::fromLatin1(failed->step),
                                                qstr(std::strerror(failed->error)))));
}

// A context that has not yet merged another context's save writes its own, older copy of a to-many
// list. Each member's to-one side names its owner as it was last set on purpose, so the lists are made to
// agree with it: members that name another owner leave a list, members that name this one join it.
void agreeListsWithTheirMembers(QHash<qint64, StoredRow>& rows, const ManagedObjectModel& model)
{
    // A to-many relationship paired with its to-one inverse. sideOf returns an empty Side unless
    // both ends name each other exactly, so many-to-many pairs and mismatched inverses are left
    // alone.
    struct Side {
        const RelationshipDescription* toMany;
        const RelationshipDescription* toOne;
    };
    auto sideOf = [&model](const EntityDescription* entity, const RelationshipDescription& r) -> Side {
        if (!r.toMany || r.inverseName.isEmpty())
            return {};
        const EntityDescription* members = model.entityNamed(r.destinationEntity);
        const RelationshipDescription* inv = members ? members->relationshipNamed(r.inverseName) : nullptr;
        if (!inv || inv->toMany || inv->inverseName != r.name || inv->destinationEntity != entity->name())
            return {};
        return {&r, inv};
    };
    // owner and list name -> members whose to-one side names that owner
    QHash<QPair<qint64, QString>, QList<qint64>> named;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        const EntityDescription* entity = model.entityNamed(it->entity);
        if (!entity)
            continue;
        for (const RelationshipDescription& r : entity->relationships()) {
            if (r.toMany || r.inverseName.isEmpty())
                continue;
            // A to-one value is a list, and only its first key counts.
            const QList<qint64> owner = it->relations.value(r.name);
            if (!owner.isEmpty())
                named[{owner.first(), r.inverseName}].append(it.key());
        }
    }
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        const EntityDescription* entity = model.entityNamed(it->entity);
        if (!entity)
            continue;
        for (const RelationshipDescription& r : entity->relationships()) {
            const Side side = sideOf(entity, r);
            if (!side.toMany)
                continue;
            const qint64 ownerPK = it.key();
            const QList<qint64> current = it->relations.value(r.name);
            QList<qint64> agreed;
            // A member stays only when its to-one list is exactly this owner. A member whose row
            // is gone, that names no owner, or that names another owner leaves the list.
            for (qint64 member : current) {
                const auto m = rows.constFind(member);
                const QList<qint64> owner = m == rows.constEnd() ? QList<qint64>{}
                                                                 : m->relations.value(side.toOne->name);
                // Folder 2 holding [5, 6] while Item 6 names Folder 3 keeps [5]; Item 7 naming
                // Folder 2 then joins, giving [5, 7].
                if (owner.size() == 1 && owner.first() == ownerPK)
                    agreed.append(member);
            }
            QList<qint64> joining = named.value({ownerPK, r.name});
            // Sorting makes newcomers join in key order, so the same rows always produce the same
            // list.
            std::sort(joining.begin(), joining.end());
            for (qint64 member : joining)
                if (!agreed.contains(member) && rows.value(member).entity == r.destinationEntity)
                    agreed.append(member);
            // When sameElements accepts the agreed list, the stored list is kept as it is, order
            // included.
            if (!sameElements(agreed, current))
                it->relations.insert(r.name, agreed);
        }
    }
}

} // namespace

// Replaces the codec for the whole process. Loads and saves that already copied the old pair
// finish with it.
void PersistentStoreCoordinator::setTransformableCodec(Encoder encoder, Decoder decoder)
{
    QMutexLocker lock(&g_codecMutex);
    codec() = Codec{std::move(encoder), std::move(decoder)};
}

// Starts with a random UUID; load replaces it with the one recorded in the file's metadata when
// that parses.
PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : m_model(std::move(model)), m_uuid(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

bool PersistentStoreCoordinator::hasPersistentStore() const
{
    QMutexLocker lock(&m_mutex);
    return m_hasStore;
}

QString PersistentStoreCoordinator::storePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

QString PersistentStoreCoordinator::storeUUID() const
{
    QMutexLocker lock(&m_mutex);
    return m_uuid;
}

QVariantMap PersistentStoreCoordinator::metadata() const
{
    QMutexLocker lock(&m_mutex);
    return m_metadata;
}

QString PersistentStoreCoordinator::movedAsidePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_movedAside;
}

// Reads the metadata of any store file without opening it as this coordinator's store. It fails
// for an unreadable file, non-XML content, a foreign root element or a newer format.
Result<QVariantMap> PersistentStoreCoordinator::metadataForPersistentStore(const QString& path)
{
    Result<QByteArray> bytes = readFile(path);
    if (!bytes.ok())
        return bytes.error();
    pugi::xml_document doc;
    Result<pugi::xml_node> root = openRoot(doc, bytes.value());
    if (!root.ok())
        return root.error();
    return parseMetadata(root.value());
}

// Removes the temporary files of saves that were interrupted before their rename, and returns how
// many it removed. Files that cannot be unlinked are skipped without an error.
int PersistentStoreCoordinator::removeStaleSaveFiles(const QString& storePath)
{
    const QFileInfo store(storePath);
    const QString prefix = store.fileName() + QLatin1String(kSavingSuffix);
    QDir dir = store.absoluteDir();
    int removed = 0;
    // mkstemp() names: the prefix and six characters. Links are removed as links, never followed.
    for (const QFileInfo& f : dir.entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::System | QDir::Hidden)) {
        // isFile follows links, so a dangling link fails it; isSymLink still lets such a link be
        // removed.
        if (!f.isFile() && !f.isSymLink())
            continue;
        if (::unlink(QFile::encodeName(f.absoluteFilePath()).constData()) == 0) {
            ++removed;
            qInfo("Store: removed %s, left by a save that did not finish", qPrintable(f.fileName()));
        }
    }
    return removed;
}

bool PersistentStoreCoordinator::addPersistentStore(const QString& path, Error* error)
{
    QMutexLocker lock(&m_mutex);
    // One coordinator opens one store; a second add fails and leaves the first open.
    if (m_hasStore)
        return setError(error, storeError(8, QStringLiteral("A store is already open")));
    // load runs under the lock taken here.
    return load(path, error);
}

bool PersistentStoreCoordinator::load(const QString& path, Error* error)
{
    // Kept absolute, so later saves do not depend on the current directory.
    m_path = QFileInfo(path).absoluteFilePath();
    // A missing file opens an empty store with the constructor's UUID; the first commit creates
    // the file.
    if (!QFileInfo::exists(m_path)) {
        m_hasStore = true;
        return true; // a new store, written at the first save
    }
    // A file that cannot be read (permissions, an I/O error, not a regular file) is not damaged: it is
    // left alone and the store stays closed, so nothing the user has is reset. Only a file that was read
    // and does not parse is moved aside.
    Result<QByteArray> bytes = readFile(m_path);
    if (!bytes.ok()) {
        qWarning("Store: %s", qPrintable(bytes.error().message));
        return setError(error, bytes.error());
    }
    Error problem;
    Parsed parsed;
    {
        pugi::xml_document doc;
        Result<pugi::xml_node> root = openRoot(doc, bytes.value());
        if (root.ok()) {
            const Codec c = currentCodec();
            // parseMetadata never fails, so its value is taken directly.
            parsed.metadata = parseMetadata(root.value()).value();
            // A missing or zero nextPrimaryKey becomes 1, so allocated keys stay positive.
            parsed.nextPK = std::max<qint64>(1, root.value().attribute("nextPrimaryKey").as_llong());
            for (pugi::xml_node o : root.value().children("object")) {
                const QString entityName = qstr(o.attribute("entity").value());
                const qint64 pk = o.attribute("pk").as_llong();
                const EntityDescription* entity = m_model->entityNamed(entityName);
                // Rows of entities the model lacks, or with a non-positive key, are dropped, and
                // they are not written back at the next save.
                if (!entity || pk <= 0) {
                    qWarning("Store: an object of the unknown entity \"%s\" is left out", qPrintable(entityName));
                    continue;
                }
                StoredRow row;
                row.entity = entityName;
                // Attributes of the file are indexed by name; a repeated name keeps the last one.
                QHash<QString, pugi::xml_node> present;
                for (pugi::xml_node a : o.children("attribute"))
                    present.insert(qstr(a.attribute("name").value()), a);
                // The model's attribute list drives the read, so attributes the model no longer
                // has are dropped and new ones get their defaults.
                for (const AttributeDescription& a : entity->attributes()) {
                    if (a.transient)
                        continue;
                    auto it = present.constFind(a.name);
                    if (it == present.constEnd())
                        row.values.insert(a.name, a.defaultValue); // written by an older model
                    else if (it->attribute("nil").as_bool())
                        row.values.insert(a.name, QVariant());
                    else if (qstr(it->attribute("encoding").value()) == QLatin1String("base64"))
                        row.values.insert(a.name, valueFromText(a, QString::fromUtf8(QByteArray::fromBase64(
                                                                       QByteArray(it->child_value()))),
                                                                c, QStringLiteral("%1 p%2").arg(entityName).arg(pk)));
                    else
                        row.values.insert(a.name, valueFromText(a, qstr(it->child_value()), c,
                                                                QStringLiteral("%1 p%2").arg(entityName).arg(pk)));
                }
                for (pugi::xml_node r : o.children("relationship")) {
                    const QString name = qstr(r.attribute("name").value());
                    // Relationships the model no longer has are dropped.
                    if (!entity->relationshipNamed(name))
                        continue;
                    QList<qint64> pks;
                    for (const QString& part : qstr(r.child_value()).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        pks << part.toLongLong();
                    row.relations.insert(name, pks);
                }
                parsed.rows.insert(pk, row);
                // Key allocation starts past the largest key seen; nextPrimaryKey="5" with an
                // object p9 gives 10, so new keys never collide with stored ones.
                parsed.nextPK = std::max(parsed.nextPK, pk + 1);
            }
            // References to objects that were left out are dropped.
            for (StoredRow& row : parsed.rows)
                for (QList<qint64>& pks : row.relations)
                    pks.removeIf([&](qint64 pk) { return !parsed.rows.contains(pk); });
        } else {
            problem = root.error();
        }
    }

    // Parse failures end up here: non-XML content, a foreign root element and a newer format
    // alike. A file that could not be read returned earlier.
    if (!problem.isNull()) {
        // Keep the damaged file for the user; start over with an empty store beside it.
        const QString target = files::unusedAsidePath(m_path, QStringLiteral("corrupt"));
        // When the rename fails, the store stays closed (m_hasStore stays false) and the file
        // stays where it was.
        if (!QFile::rename(m_path, target)) {
            qWarning("Store: %s cannot be read (%s) and cannot be moved aside; it is left untouched",
                     qPrintable(m_path), qPrintable(problem.message));
            return setError(error, storeError(9, QStringLiteral("The store %1 cannot be read: %2")
                                                     .arg(m_path, problem.message)));
        }
        qWarning("Store: %s cannot be read (%s); it was moved aside to %s and a new store is started",
                 qPrintable(m_path), qPrintable(problem.message), qPrintable(target));
        // movedAsidePath() reports where the old file went; rows and metadata stay empty and the
        // UUID stays the fresh one.
        m_movedAside = target;
        m_hasStore = true;
        return true;
    }

    m_metadata = parsed.metadata;
    // The recorded UUID is adopted only when it parses. Otherwise the constructor's one stays, and
    // the next commit records it.
    const QString uuid = m_metadata.value(kStoreUUIDKey).toString();
    if (!QUuid::fromString(uuid).isNull())
        m_uuid = uuid;
    // Never lowers a counter that may already have handed out keys.
    m_nextPK = std::max(m_nextPK, parsed.nextPK);
    m_rows = std::move(parsed.rows);
    m_hasStore = true;
    return true;
}

ManagedObjectID PersistentStoreCoordinator::managedObjectIDForURIRepresentation(const QUrl& uri) const
{
    // Parsed outside the lock, because fromURI uses no coordinator state.
    const ManagedObjectID id = ManagedObjectID::fromURI(uri);
    QMutexLocker lock(&m_mutex);
    // The store part is compared case-insensitively because URIs carry it lowercased. The key is
    // not checked against the rows, so an ID for a row that does not exist is still returned.
    if (!id.isValid() || id.storeUUID().compare(m_uuid, Qt::CaseInsensitive) != 0 || !m_model->entityNamed(id.entityName()))
        return {};
    // Rebuilt with this store's own UUID spelling, because operator== compares the store text
    // case-sensitively.
    return ManagedObjectID(m_uuid, id.entityName(), id.primaryKey());
}

qint64 PersistentStoreCoordinator::allocatePrimaryKey()
{
    QMutexLocker lock(&m_mutex);
    // Keys are handed out even for objects that are never saved, so gaps appear. commit writes the
    // counter, so keys are not reused after reopening.
    return m_nextPK++;
}

std::optional<StoredRow> PersistentStoreCoordinator::row(qint64 pk) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_rows.constFind(pk);
    if (it == m_rows.constEnd())
        return std::nullopt;
    // A copy, so the caller reads it outside the lock.
    return *it;
}

bool PersistentStoreCoordinator::hasRow(qint64 pk) const
{
    QMutexLocker lock(&m_mutex);
    return m_rows.contains(pk);
}

QList<qint64> PersistentStoreCoordinator::primaryKeysForEntity(const QString& entity) const
{
    QMutexLocker lock(&m_mutex);
    QList<qint64> out;
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
        if (it->entity == entity)
            out << it.key();
    // Ascending key order.
    std::sort(out.begin(), out.end());
    return out;
}

// Works on the rows it is given rather than m_rows, so commit can serialize a candidate before
// adopting it.
Result<QByteArray> PersistentStoreCoordinator::serialize(const QHash<qint64, StoredRow>& rows,
                                                          const QVariantMap& metadata, qint64 nextPK) const
{
    const Codec c = currentCodec();
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child(kRootName);
    root.append_attribute("format") = kFormatVersion;
    root.append_attribute("nextPrimaryKey") = static_cast<long long>(nextPK);
    pugi::xml_node md = root.append_child("metadata");
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it) {
        pugi::xml_node e = md.append_child("entry");
        e.append_attribute("key") = utf8(it.key()).c_str();
        // Only QStringList values keep their type; every other value is written as toString()
        // text, which parseMetadata reads back as a string.
        if (it.value().metaType().id() == QMetaType::QStringList) {
            e.append_attribute("type") = "list";
            for (const QString& s : it.value().toStringList())
                e.append_child("string").text() = utf8(s).c_str();
        } else {
            e.text() = utf8(it.value().toString()).c_str();
        }
    }
    QList<qint64> pks = rows.keys();
    // Key order makes the file the same for the same rows.
    std::sort(pks.begin(), pks.end());
    for (qint64 pk : pks) {
        const StoredRow& row = rows[pk];
        const EntityDescription* entity = m_model->entityNamed(row.entity);
        // Rows whose entity the model lacks are left out of the file.
        if (!entity)
            continue;
        pugi::xml_node o = root.append_child("object");
        o.append_attribute("entity") = utf8(row.entity).c_str();
        o.append_attribute("pk") = static_cast<long long>(pk);
        // Every stored attribute gets an element, nil ones marked nil="1". On load, an absent
        // element means the default and a nil mark means nil.
        for (const AttributeDescription& a : entity->attributes()) {
            if (a.transient)
                continue;
            pugi::xml_node x = o.append_child("attribute");
            x.append_attribute("name") = utf8(a.name).c_str();
            const QVariant v = row.values.value(a.name);
            if (!v.isValid() || v.isNull()) {
                x.append_attribute("nil") = "1";
                continue;
            }
            QString text;
            Error err;
            // One value that cannot be encoded fails the whole serialize, so commit writes
            // nothing.
            if (!valueToText(a, v, c, &text, &err))
                return err;
            // "a\rb" or "   " is written in base64 with an encoding mark, which load checks.
            if (a.type == AttributeType::String && needsBase64(text)) {
                x.append_attribute("encoding") = "base64";
                text = QString::fromLatin1(text.toUtf8().toBase64());
            }
            x.text() = utf8(text).c_str();
        }
        for (const RelationshipDescription& r : entity->relationships()) {
            const QList<qint64> related = row.relations.value(r.name);
            // Empty relationships are left out; on load their names are then absent from the row.
            if (related.isEmpty())
                continue;
            pugi::xml_node x = o.append_child("relationship");
            x.append_attribute("name") = utf8(r.name).c_str();
            x.text() = utf8(pkList(related)).c_str();
        }
    }
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);
    return QByteArray(writer.out.data(), qsizetype(writer.out.size()));
}

bool PersistentStoreCoordinator::commit(const ChangeSet& changes, Error* error)
{
    QMutexLocker lock(&m_mutex);
    if (!m_hasStore)
        return setError(error, storeError(10, QStringLiteral("There is no store to save to")));
    // Changes go into a copy; on any failure below, m_rows and the file stay as they were.
    QHash<qint64, StoredRow> rows = m_rows;
    for (auto it = changes.upserts.constBegin(); it != changes.upserts.constEnd(); ++it) {
        const auto keys = changes.changedKeys.constFind(it.key());
        const auto stored = rows.find(it.key());
        // The whole row is written when no changed keys came with it (a new object), when there is
        // no stored row, or when the stored row is of another entity.
        if (keys == changes.changedKeys.constEnd() || stored == rows.end() || stored->entity != it->entity) {
            rows.insert(it.key(), it.value());
            continue;
        }
        const EntityDescription* entity = m_model->entityNamed(it->entity);
        // Only the listed keys are copied, so the rest keeps what other contexts saved. A stored
        // {title: "A", done: false} with only "done" changed here keeps title "A".
        for (const QString& key : *keys) {
            if (const AttributeDescription* a = entity ? entity->attributeNamed(key) : nullptr) {
                // Transient attributes, and names that are neither attributes nor relationships,
                // are not written into the row.
                if (!a->transient)
                    stored->values.insert(key, it->values.value(key));
            } else if (entity && entity->relationshipNamed(key)) {
                stored->relations.insert(key, it->relations.value(key));
            }
        }
    }
    // Deletes come after upserts, so a key in both ends up removed.
    for (qint64 pk : changes.deletes)
        rows.remove(pk);
    // Relations to rows that are gone (deleted by another context meanwhile) are dropped.
    for (StoredRow& row : rows)
        for (QList<qint64>& pks : row.relations)
            pks.removeIf([&](qint64 pk) { return !rows.contains(pk); });
    // Runs after the dangling references are gone, so members of deleted rows are never counted.
    agreeListsWithTheirMembers(rows, *m_model);
    QVariantMap metadata = m_metadata;
    // Every save records the model's version and the store's UUID.
    metadata.insert(kStoreModelVersionIdentifiersKey, QStringList{m_model->versionIdentifier()});
    metadata.insert(kStoreUUIDKey, m_uuid);
    // The current counter is written, so keys handed out but not yet saved are not handed out
    // again after reopening.
    Result<QByteArray> bytes = serialize(rows, metadata, m_nextPK);
    if (!bytes.ok())
        return setError(error, bytes.error());
    if (!writeAtomically(m_path, bytes.value(), error))
        return false;
    // The rows are adopted only once the new file is in place.
    m_rows = std::move(rows);
    m_metadata = metadata;
    return true;
}

} // namespace tavlora::store
