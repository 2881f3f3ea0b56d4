#include "ui/l10n/Localizer.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCommandLinkButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QList>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QReadWriteLock>
#include <QSet>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBox>
#include <QToolButton>
#include <QTranslator>
#include <QVarLengthArray>
#include <QWidgetAction>
#include <QWizardPage>

#include <optional>
#include <set>
#include <utility>

namespace tavlora::ui::l10n {

namespace {

// The dynamic property that lists an object's properties holding bound placeholders.
constexpr char kBoundPropertiesKey[] = "_tavlora_bindingPlaceholders";

// What installTranslations installed: the program's table for the user's language and Qt's own table
// (the standard dialogs' and buttons' texts) for the same language. Both belong to the application object
// (their parent), so they go with it; the pointers turn null then.
struct InstalledTables {
    QReadWriteLock lock;
    QPointer<QTranslator> program;
    QPointer<QTranslator> qt;
};

InstalledTables& installedTables()
{
    static InstalledTables tables;
    return tables;
}

bool haveTables()
{
    InstalledTables& tables = installedTables();
    QReadLocker locker(&tables.lock);
    return !tables.program.isNull();
}

// The program table's answer for text, or the marker when it has no entry (a QTranslator answers an empty
// string for a text it does not know). Qt's own table is not asked: its contexts are Qt's classes.
QString lookUp(const QString& text, const char* table)
{
    const QByteArray source = text.toUtf8();
    InstalledTables& tables = installedTables();
    QReadLocker locker(&tables.lock);
    if (!tables.program)
        return kDefaultValueMarker;
    QString answer = tables.program->translate(table, source.constData());
    return answer.isEmpty() ? kDefaultValueMarker : answer;
}

// What the walk applies: the table's entry for text, none for an empty text or a missing entry. An entry
// equal to its key is still an entry and is applied (it matters where Qt derives one text from another,
// such as an action's icon text from its text: an applied entry fixes it, a missing one lets it follow).
std::optional<QString> entry(const QString& text, const char* table)
{
    if (text.isEmpty())
        return std::nullopt;
    QString answer = lookUp(text, table);
    if (answer == kDefaultValueMarker)
        return std::nullopt;
    return answer;
}

QStringList boundProperties(const QObject* object)
{
    return object->property(kBoundPropertiesKey).toStringList();
}

// "de" of "de_Latn_CH".
QString primaryLanguage(const QString& name)
{
    return name.section(QLatin1Char('_'), 0, 0);
}

// The compiled table at path, owned by the application object; null when there is none or it does not load.
QTranslator* loadedTable(const QString& path)
{
    if (!QFileInfo::exists(path))
        return nullptr;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(path)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

// The file names to try for a locale, best first: its ui languages in order, the variants of one
// language together and then their shorter forms (de_Latn_CH, de_CH, de_Latn, de). The list ends where
// English (or the C locale) starts: from there the program's own texts are the better choice.
QStringList candidateNames(const QLocale& locale)
{
    QStringList languages = locale.uiLanguages();
    for (QString& language : languages)
        language.replace(QLatin1Char('-'), QLatin1Char('_'));

    QStringList names;
    for (qsizetype i = 0; i < languages.size();) {
        const QString primary = primaryLanguage(languages[i]);
        if (primary == QLatin1String("en") || primary == QLatin1String("C"))
            break;
        QStringList group;
        for (; i < languages.size() && primaryLanguage(languages[i]) == primary; ++i)
            group << languages[i];
        QStringList shorter;
        for (QString name : std::as_const(group)) {
            while (name.lastIndexOf(QLatin1Char('_')) > 0) {
                name.truncate(name.lastIndexOf(QLatin1Char('_')));
                shorter << name;
            }
        }
        for (const QString& name : group + shorter) {
            if (!names.contains(name))
                names << name;
        }
    }
    return names;
}

// One walk over a window: remembers what it has seen so that an object reachable two ways (an action in
// a menu and a tool bar, a model under two header views) is translated once; translating a translation
// again would be wrong whenever a translation is itself a key of the table.
class Walker {
public:
    explicit Walker(const char* table) : m_table(table) {}

    void walk(QObject* object)
    {
        if (!object || m_visited.contains(object))
            return;
        m_visited.insert(object);

        translateBindings(object);
        if (auto* menu = qobject_cast<QMenu*>(object))
            walk(menu->menuAction()); // its text is the menu's title
        if (auto* widget = qobject_cast<QWidget*>(object))
            walkWidget(widget);
        else if (auto* action = qobject_cast<QAction*>(object))
            walkAction(action);

        const QObjectList children = object->children();
        for (QObject* child : children)
            walk(child);
    }

private:
    using PropertyNames = QVarLengthArray<const char*, 12>;

    void walkAction(QAction* action)
    {
        // Read all before changing any: Qt derives the icon text and the tool tip from the text while
        // they are not set, and each must be looked up as it stood.
        translateProperties(action, {"text", "iconText", "toolTip", "statusTip", "whatsThis"});
        walk(action->menu());
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action))
            walk(widgetAction->defaultWidget());
    }

    void walkWidget(QWidget* widget)
    {
        auto* toolButton = qobject_cast<QToolButton*>(widget);
        // A tool button driven by an action (as in a tool bar) copies the action's texts; the action is
        // translated instead, and the button follows it.
        const bool followsAction = toolButton && toolButton->defaultAction();

        PropertyNames names{"windowTitle", "accessibleName", "accessibleDescription"};
        if (!followsAction) {
            names.append("toolTip");
            names.append("statusTip");
            names.append("whatsThis");
        }

        if (qobject_cast<QLabel*>(widget)) {
            names.append("text");
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const bool iconOnly = (toolButton && toolButton->toolButtonStyle() == Qt::ToolButtonIconOnly)
                || (!button->icon().isNull() && button->text().isEmpty());
            if (!iconOnly && !followsAction)
                names.append("text");
            if (qobject_cast<QCommandLinkButton*>(widget))
                names.append("description");
            if (auto* push = qobject_cast<QPushButton*>(widget))
                walk(push->menu());
            if (toolButton)
                walk(toolButton->menu());
        } else if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget)
                   || qobject_cast<QPlainTextEdit*>(widget)) {
            names.append("placeholderText"); // what the user typed is data, not a text of ours
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            names.append("placeholderText");
            translateComboItems(combo);
        } else if (qobject_cast<QGroupBox*>(widget)) {
            names.append("title");
        } else if (qobject_cast<QAbstractSpinBox*>(widget)) {
            names.append("specialValueText");
            if (qobject_cast<QSpinBox*>(widget) || qobject_cast<QDoubleSpinBox*>(widget)) {
                names.append("prefix");
                names.append("suffix");
            }
        } else if (qobject_cast<QWizardPage*>(widget)) {
            names.append("title");
            names.append("subTitle");
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            translateTabs(tabs);
        } else if (auto* toolBox = qobject_cast<QToolBox*>(widget)) {
            translateToolBox(toolBox);
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            translateHeader(header);
        }
        translateProperties(widget, names);

        // Menu bars, tool bars, menus and any widget's context actions.
        for (QAction* action : widget->actions())
            walk(action);
    }

    void translateProperties(QObject* object, const PropertyNames& names)
    {
        const QStringList bound = boundProperties(object);
        QVarLengthArray<std::pair<const char*, QString>, 12> changes;
        for (const char* name : names) {
            if (bound.contains(QLatin1String(name)))
                continue; // translated from the bindings' table
            if (std::optional<QString> translation = entry(object->property(name).toString(), m_table))
                changes.append({name, *translation});
        }
        for (const auto& [name, translation] : changes)
            object->setProperty(name, translation);
    }
    static void translateBindings(QObject* object)
    {
        for (const QString& name : boundProperties(object)) {
            const QByteArray property = name.toLatin1();
            const QString text = object->property(property.constData()).toString();
            const std::optional<QString> translation = entry(text, kBindingsTable);
            if (translation && *translation != text)
                object->setProperty(property.constData(), *translation);
        }
    }

    void translateTabs(QTabBar* tabs)
    {
        for (int i = 0; i < tabs->count(); ++i) {
            const QString label = tabs->tabText(i);
            const QString toolTip = tabs->tabToolTip(i);
            const QString whatsThis = tabs->tabWhatsThis(i);
            if (auto translation = entry(label, m_table))
                tabs->setTabText(i, *translation);
            if (auto translation = entry(toolTip, m_table))
                tabs->setTabToolTip(i, *translation);
            if (auto translation = entry(whatsThis, m_table))
                tabs->setTabWhatsThis(i, *translation);
        }
    }

    void translateToolBox(QToolBox* toolBox)
    {
        for (int i = 0; i < toolBox->count(); ++i) {
            const QString label = toolBox->itemText(i);
            const QString toolTip = toolBox->itemToolTip(i);
            if (auto translation = entry(label, m_table))
                toolBox->setItemText(i, *translation);
            if (auto translation = entry(toolTip, m_table))
                toolBox->setItemToolTip(i, *translation);
        }
    }

    // Only the items a combo box holds itself are texts of the window; a model given to it holds data.
    void translateComboItems(QComboBox* combo)
    {
        if (!qobject_cast<QStandardItemModel*>(combo->model()) || combo->model()->parent() != combo)
            return;
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            const QString toolTip = combo->itemData(i, Qt::ToolTipRole).toString();
            if (auto translation = entry(text, m_table))
                combo->setItemText(i, *translation);
            if (auto translation = entry(toolTip, m_table))
                combo->setItemData(i, *translation, Qt::ToolTipRole);
        }
    }

    // Header labels and their tool tips, where the model takes them back (QStandardItemModel and the
    // item widgets' models do; a model that computes its headers translates them itself). A model under
    // two views is translated once per orientation.
    void translateHeader(QHeaderView* header)
    {
        QAbstractItemModel* model = header->model();
        if (!model || !m_headers.insert({model, header->orientation()}).second)
            return;
        for (int section = 0; section < header->count(); ++section) {
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
                const QVariant value = model->headerData(section, header->orientation(), role);
                if (value.typeId() != QMetaType::QString)
                    continue; // row numbers and the like
                if (auto translation = entry(value.toString(), m_table))
                    model->setHeaderData(section, header->orientation(), *translation, role);
            }
        }
    }

    const char* m_table;
    QSet<const QObject*> m_visited;
    std::set<std::pair<const QAbstractItemModel*, Qt::Orientation>> m_headers;
};

} // namespace

bool installTranslations(const QString& localeName, const QString& directory)
{
    removeTranslations();
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    const QLocale locale = localeName.isEmpty() ? QLocale() : QLocale(localeName);
    const QStringList names = candidateNames(locale);
    for (const QString& name : names) {
        QTranslator* program = loadedTable(QDir(directory).filePath(QStringLiteral("tavlora_%1.qm").arg(name)));
        if (!program)
            continue;
        // Qt's table for the same language, in the user's own form of it where Qt has that (pt_BR for a
        // Brazilian user of a "pt" table). Installed first, so the program's table is asked first.
        QTranslator* qt = nullptr;
        const QString qtDirectory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        for (const QString& qtName : names) {
            if (primaryLanguage(qtName) != primaryLanguage(name))
                continue;
            if ((qt = loadedTable(QDir(qtDirectory).filePath(QStringLiteral("qtbase_%1.qm").arg(qtName)))))
                break;
        }
        {
            InstalledTables& tables = installedTables();
            QWriteLocker locker(&tables.lock);
            tables.program = program;
            tables.qt = qt;
        }
        if (qt)
            QCoreApplication::installTranslator(qt);
        QCoreApplication::installTranslator(program);
        return true;
    }
    return false;
}

void removeTranslations()
{
    QPointer<QTranslator> program, qt;
    {
        InstalledTables& tables = installedTables();
        QWriteLocker locker(&tables.lock);
        program.swap(tables.program);
        qt.swap(tables.qt);
    }
    for (const QPointer<QTranslator>& translator : {program, qt}) {
        if (!translator)
            continue;
        QCoreApplication::removeTranslator(translator);
        delete translator.data();
    }
}

QString localizedStringForString(const QString& text, const char* table)
{
    if (text.isEmpty())
        return {};
    const QString answer = lookUp(text, table);
    return answer == kDefaultValueMarker ? text : answer;
}

void localize(QObject* object, const char* table)
{
    // With no table loaded (English) nothing could change: the window keeps the texts it was built with.
    if (!object || !table || !haveTables())
        return;
    Walker(table).walk(object);
}

void markBindingPlaceholder(QObject* object, const char* propertyName)
{
    if (!object || !propertyName || !*propertyName)
        return;
    QStringList bound = boundProperties(object);
    const QString name = QString::fromLatin1(propertyName);
    if (bound.contains(name))
        return;
    bound << name;
    object->setProperty(kBoundPropertiesKey, bound);
}

QString windowText(const char* table, const char* text)
{
    return QCoreApplication::translate(table, text);
}

} // namespace tavlora::ui::l10n
