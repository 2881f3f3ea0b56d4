#pragma once
// The drop zone: a picture inside a dashed, rounded outline on which movie files can be dropped to add
// them. It keeps the picture it was made with for good: setPicture() does nothing, so nothing that hands
// pictures around (a binding, a drag that carries an image) can replace it.
//
// A drag is taken, with the copy action, only when the filter given at construction finds files in it
// (the main window gives the rule a drop on it follows: local movies, sound files and pictures, by their
// content); then the outline takes the highlight colour until the drag leaves or drops. Any other drag
// gets no drop feedback at all. A drop hands the files the filter takes to the handler given at
// construction, which adds them to the program.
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
    // filesIn answers the files of a drag's data the zone takes, none when it takes the drag not at all.
    using DropFilter = std::function<QStringList(const QMimeData* data)>;

    DropZone(const QPixmap& picture, DropFilter filesIn, std::function<void(const QStringList&)> addFiles,
             QWidget* parent = nullptr);

    QPixmap picture() const { return m_picture; }
    // Does nothing: the zone keeps the picture it was made with.
    void setPicture(const QPixmap& picture);

    // An acceptable drag is over the zone.
    bool isHighlighted() const { return m_highlighted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList acceptedFiles(const QMimeData* data) const;
    void setHighlighted(bool highlighted);

    const QPixmap m_picture;
    DropFilter m_filesIn;
    std::function<void(const QStringList&)> m_addFiles;
    bool m_highlighted = false;
};

} // namespace tavlora::ui
