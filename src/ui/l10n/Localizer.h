#pragma once
// Translation of the windows' texts. Windows and forms are built in code with their English texts as they
// stand; right after a window is built, localize(window, table) walks it and replaces every title, text,
// placeholder, tool tip, tab label, header, menu title, tool-bar label and bound placeholder with its
// translation from the window's own table (a Qt translation context named after the window, in the
// .ts/.qm files of resources/translations). Placeholders of bound values come from the "Bindings" table.
// A text with no translation stays as written; an empty text is left alone.
//
// Code texts use the default table through Localizable::tr() and localized() (platform/core/Localizable.h).
// installTranslations() loads the compiled table for the user's language at start, with Qt's own table for
// the same language (the texts of standard dialogs and buttons); every lookup here goes through the
// program's table it loaded.
//
// Thread contract: installTranslations, removeTranslations, localize and markBindingPlaceholder run on the
// main thread (the walk on widgets just built); the two lookups may be called from any thread.

#include <QString>

class QObject;
class QWidget;

namespace tavlora::ui::l10n {

// Handed to the lookup as its default value so a missing entry can be told from a translation.
inline const QString kDefaultValueMarker = QStringLiteral("I AM THE DEFAULT VALUE");
inline const char* const kBindingsTable = "Bindings";
inline const char* const kDefaultTable = "Localizable";
// Where the program's compiled tables live: tavlora_<language>.qm files in the library's resources.
inline const QString kTranslationsDirectory = QStringLiteral(":/i18n");

// Loads the translations for the locale's languages (the system's when localeName is empty), trying
// tavlora_<language>.qm in directory for each of QLocale::uiLanguages() in order, a region's file before
// its language's (de_CH before de), and installs the first found on the application. English needs none:
// once the list reaches English, nothing more is tried. With the program's table it installs Qt's
// (qtbase_<language>.qm from Qt's translations folder) for the same language, the locale's own form of it
// first (pt_BR, then pt); none when Qt has no table for it, and never without a table of the program's, so
// a window is never half translated into a language the program does not speak. Replaces what an earlier
// call installed. Answers whether the program's table was installed. Needs the application object.
bool installTranslations(const QString& localeName = {}, const QString& directory = kTranslationsDirectory);
// Uninstalls and drops what installTranslations installed, Qt's table too: texts are English again.
void removeTranslations();

// The translation of text in table, or kDefaultValueMarker's rule: the text itself when the table has
// no entry. Empty text gives a null string (nothing to change).
QString localizedStringForString(const QString& text, const char* table);

// A text of a window's own table that its code sets (an accessible name, a note, a computed header: what
// the walk does not reach), in the user's language from every installed table, Qt's too; the text as
// written when none has it.
QString windowText(const char* table, const char* text);

// Walks object and everything below it (child widgets, actions, menus, tool bars, tab and header labels,
// combo-box items, line-edit placeholders, bound placeholders) translating from table. Each object is
// visited once even when it can be reached several ways (an action in a menu and a tool bar), so a
// translation is never translated again. A tool button that shows only its icon keeps its text; a tool
// button driven by an action takes its texts from the action; item views' contents are data and stay,
// only their header labels (where the model accepts setHeaderData) and combo boxes' own items change.
void localize(QObject* object, const char* table);

// Marks a property of a widget as a bound placeholder (for example a line edit's placeholder shown
// while no item is selected, or a label's display pattern like "%1 Movies"): the walk translates it from
// the "Bindings" table instead of the window's table. The marks live in a dynamic property of the object.
void markBindingPlaceholder(QObject* object, const char* propertyName);

} // namespace tavlora::ui::l10n
