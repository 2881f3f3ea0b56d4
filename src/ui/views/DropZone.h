#pragma once
// The drop zone: a picture inside a dashed, rounded outline on which movie files can be dropped to add
// them. It keeps the picture it was made with for good: setPicture() does nothing, so nothing that hands
// pictures around (a binding, a drag that carries an image) can replace it.
//
// A drag is taken, with the copy action, only when it carries local files the program can import (the
// rule a drop on the main window follows: movies, sound files and pictures, by their content); then the
// outline takes the highlight colour until the drag leaves or drops. Any other drag (a text file, text, a
// web address) gets no drop feedback at all. A drop hands the files the rule takes to the handler given
// at construction, which adds them to the program.
//
// Thread contract: main thread only.

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;

namespace tavlora::ui {

class DropZone : public QWidget {
    Q_OBJECT
public:
    explicit DropZone(const QPixmap& picture, std::function<void(const QStringList&)> addFiles,
                      QWidget* parent = nullptr);

    QPixmap picture() const { return m_picture; }
    // Does nothing: the zone keeps the picture it was made with.
    void setPicture(const QPixmap& picture);

    // An acceptable drag is over the zone.
    bool isHighlighted() const { return m_highlighted; }

    // The files of a drag's data that the zone takes; empty when it takes the drag not at all.
    static QStringList acceptedFiles(const QMimeData* data);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHighlighted(bool highlighted);

    const QPixmap m_picture;
    std::function<void(const QStringList&)> m_addFiles;
    bool m_highlighted = false;
};

} // namespace tavlora::ui
