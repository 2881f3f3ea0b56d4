#pragma once
// The podcast page of the item view: the episode the item becomes when its destination publishes a
// podcast. Title and description, the keywords as one comma-separated line (the word being typed is
// completed from the keywords of the destination's feed; the "Keywords" menu adds one of them), the
// publication date and address when the item has them, and "Set Up Podcast…" for the destination's feed.
// While the destination publishes no podcast a quiet line says so and the episode fields are disabled.
//
// Text fields are written to the store when their editing ends (Return, or focus leaving them), not on
// every key; a reload leaves a field alone while the user is typing in it.
//
// Thread contract: main thread only.

#include "ui/items/ItemPane.h"

class QCompleter;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStringListModel;
class QToolButton;

namespace tavlora::ui {

class PodcastPane : public ItemPane {
    Q_OBJECT
public:
    explicit PodcastPane(QWidget* parent = nullptr);
    // Writes what is still being typed before the fields go.
    ~PodcastPane() override;

    QLineEdit* titleEdit() const { return m_titleEdit; }
    QPlainTextEdit* descriptionEdit() const { return m_descriptionEdit; }
    QLineEdit* keywordsEdit() const { return m_keywordsEdit; }
    QToolButton* keywordsButton() const { return m_keywordsButton; }
    QMenu* keywordsMenu() const { return m_keywordsMenu; }
    QPushButton* setupButton() const { return m_setupButton; }
    QLabel* noteLabel() const { return m_note; }
    QCompleter* completer() const { return m_completer; }
    // What the completer offers for the word being typed.
    QStringList completions() const;

    // Writes what the fields hold to the item (each only when it differs from what is stored).
    void commitEdits();

    // --- the keywords line ---
    // The keyword the cursor stands in: from after the comma before it (blanks skipped) to the comma
    // after it (blanks dropped). start <= cursor <= end.
    struct KeywordSpan {
        int start = 0;
        int end = 0;
        bool operator==(const KeywordSpan&) const = default;
    };
    static KeywordSpan keywordAt(const QString& text, int cursor);
    // text with the keyword at cursor replaced by keyword; *cursorAfter (when given) is the position
    // right after it.
    static QString withKeyword(const QString& text, int cursor, const QString& keyword, int* cursorAfter = nullptr);

protected:
    void reload() override;
    void actionsChanged() override;
    void mediaItemChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitTitle();
    void commitDescription();
    void commitKeywords();
    // One edit, when text differs from what the item holds under key.
    void storeText(const QString& key, const QString& text);
    void updateCompletions();
    void insertCompletion(const QString& keyword);
    void fillKeywordsMenu();

    QLabel* m_note;
    QLineEdit* m_titleEdit;
    QPlainTextEdit* m_descriptionEdit;
    QLineEdit* m_keywordsEdit;
    QToolButton* m_keywordsButton;
    QMenu* m_keywordsMenu;
    QLabel* m_pubDate;
    QLabel* m_enclosure;
    QPushButton* m_setupButton;
    QFormLayout* m_form;
    QStringListModel* m_completionModel;
    QCompleter* m_completer;
};

} // namespace tavlora::ui
